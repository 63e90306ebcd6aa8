#include "format.h"

#include "digits.h"
#include "unicode.h"

namespace {

void appendEscaped(std::string& out, Rune r) {
  switch (r.code) {
    case '\a':
      out += "\\a";
      return;
    case '\b':
      out += "\\b";
      return;
    case '\f':
      out += "\\f";
      return;
    case '\n':
      out += "\\n";
      return;
    case '\r':
      out += "\\r";
      return;
    case '\t':
      out += "\\t";
      return;
    case '\v':
      out += "\\v";
      return;
  }
  if (r.code < 0x20 || r.code == 0x7F) {
    out += "\\x";
    appendHex(out, r.code, 2);
  } else if (r.code < 0x10000) {
    out += "\\u";
    appendHex(out, r.code, 4);
  } else {
    out += "\\U";
    appendHex(out, r.code, 8);
  }
}

}  // namespace

std::string quote(std::string_view text) {
  std::string out = "\"";
  while (!text.empty()) {
    Rune r;
    // Dropping a single byte lets decoding resume at the very next one.
    if (!decodeRune(text, &r)) {
      out += "\\x";
      appendHex(out, static_cast<unsigned char>(text[0]), 2);
      text.remove_prefix(1);
      continue;
    }
    if (r.code == '"' || r.code == '\\') {
      out += '\\';
      out += static_cast<char>(r.code);
    } else if (isPrint(r.code)) {
      out += text.substr(0, r.size);
    } else {
      appendEscaped(out, r);
    }
    text.remove_prefix(r.size);
  }
  out += '"';
  return out;
}

std::string formatArgs(std::string_view format, std::initializer_list<FormatArg> args) {
  // Room for the format and a short text for each argument, such as an
  // address: a line is made without growing.
  std::string out;
  out.reserve(format.size() + 16 * args.size());
  const FormatArg* next = args.begin();
  size_t i = 0;
  while (i < format.size()) {
    // The text up to the next verb, at once.
    const size_t percent = format.find('%', i);
    if (percent == std::string_view::npos || percent + 1 == format.size()) {
      out += format.substr(i);
      break;
    }
    out += format.substr(i, percent - i);
    const char verb = format[percent + 1];
    i = percent + 2;
    if (verb == '%' || next == args.end()) {
      out += verb == '%' ? "%" : format.substr(percent, 2);
      continue;
    }
    const FormatArg& arg = *next++;
    if (arg.isInt) {
      out += decimal(arg.number);
    } else if (verb == 'q') {
      out += quote(arg.text);
    } else {
      out += arg.text;
    }
  }
  return out;
}
