// %q output is printable, starts and ends with a double quote, and unquotes
// to the input bytes; trimming takes only spaces, from the ends.
#include <cstdint>
#include <string>
#include <string_view>

#include "check.h"
#include "format.h"
#include "unicode.h"

namespace {

void appendUTF8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | c >> 6);
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | c >> 12);
    out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | c >> 18);
    out += static_cast<char>(0x80 | (c >> 12 & 0x3F));
    out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// Reads `digits` hexadecimal digits at `s`, or aborts.
char32_t hexAt(std::string_view s, size_t digits) {
  CHECK(s.size() >= digits);
  char32_t value = 0;
  for (size_t i = 0; i < digits; ++i) {
    size_t d = std::string_view("0123456789abcdef").find(s[i]);  // lower case only
    CHECK(d != std::string_view::npos);
    value = value << 4 | static_cast<char32_t>(d);
  }
  return value;
}

// Whether quote() must write the byte at the start of `s` as \x: an ASCII
// control without a letter escape, or a byte that starts no valid UTF-8.
bool needsHexEscape(std::string_view s) {
  auto b = static_cast<unsigned char>(s[0]);
  if (b < 0x80)
    return (b < 0x20 || b == 0x7F) &&
           std::string_view("\a\b\f\n\r\t\v").find(b) == std::string_view::npos;
  Rune r;
  return !decodeRune(s, &r);
}

// Inverse of quote(), checking on the way that everything shown is printable
// and that nothing is escaped that could have been shown as it is.
std::string unquote(std::string_view q, std::string_view original) {
  CHECK(q.size() >= 2 && q.front() == '"' && q.back() == '"');
  q = q.substr(1, q.size() - 2);
  std::string out;
  while (!q.empty()) {
    Rune r;
    CHECK(decodeRune(q, &r) && isPrint(r.code));
    CHECK(r.code != '"');  // quotes inside are escaped
    if (r.code != '\\') {
      out += q.substr(0, r.size);
      q.remove_prefix(r.size);
      continue;
    }
    CHECK(q.size() >= 2);
    char kind = q[1];
    q.remove_prefix(2);
    switch (kind) {
      case 'a':
        out += '\a';
        break;
      case 'b':
        out += '\b';
        break;
      case 'f':
        out += '\f';
        break;
      case 'n':
        out += '\n';
        break;
      case 'r':
        out += '\r';
        break;
      case 't':
        out += '\t';
        break;
      case 'v':
        out += '\v';
        break;
      case '\\':
        out += '\\';
        break;
      case '"':
        out += '"';
        break;
      case 'x':
        out += static_cast<char>(hexAt(q, 2));
        q.remove_prefix(2);
        CHECK(out.size() <= original.size() && needsHexEscape(original.substr(out.size() - 1)));
        break;
      case 'u': {
        char32_t c = hexAt(q, 4);
        CHECK(!isPrint(c) && c >= 0x80 && !(c >= 0xD800 && c <= 0xDFFF));
        appendUTF8(out, c);
        q.remove_prefix(4);
        break;
      }
      case 'U': {
        char32_t c = hexAt(q, 8);
        CHECK(!isPrint(c) && c >= 0x10000 && c <= 0x10FFFF);
        appendUTF8(out, c);
        q.remove_prefix(8);
        break;
      }
      default:
        CHECK(false);
    }
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  CHECK(unquote(quote(text), text) == text);

  std::string_view trimmed = trimSpace(text);
  size_t start = trimmed.data() - text.data();
  CHECK(start + trimmed.size() <= text.size());
  CHECK(trimSpace(trimmed) == trimmed);
  // What was taken off is spaces only.
  for (std::string_view cut : {text.substr(0, start), text.substr(start + trimmed.size())}) {
    while (!cut.empty()) {
      Rune r;
      CHECK(decodeRune(cut, &r) && isSpace(r.code));
      cut.remove_prefix(r.size);
    }
  }
  return 0;
}
