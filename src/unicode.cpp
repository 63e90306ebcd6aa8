/*
 * Decodes UTF-8 and classifies code points as printable or as spaces. trimSpace works through
 * decodeRune and isSpace at both ends, so an invalid byte stops the trimming there. isPrint
 * searches sorted ranges from the included table, one plane at a time.
 */
#include "unicode.h"

#include <algorithm>
#include <cstdint>
#include <iterator>

namespace {

// A range of code points of one plane, by their low 16 bits.
struct Range {
  uint16_t lo, hi;
};

#include "printable_table.inc"

}  // namespace

bool decodeRune(std::string_view text, Rune* rune) {
  unsigned char b0 = text[0];
  if (b0 < 0x80) {
    *rune = {b0, 1};
    return true;
  }
  size_t size;
  char32_t code, min;
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    size = 2, code = b0 & 0x1F, min = 0x80;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    size = 3, code = b0 & 0x0F, min = 0x800;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    size = 4, code = b0 & 0x07, min = 0x10000;
  } else {
    return false;
  }
  if (text.size() < size) return false;
  for (size_t i = 1; i < size; ++i) {
    unsigned char b = text[i];
    if ((b & 0xC0) != 0x80) return false;
    code = code << 6 | (b & 0x3F);
  }
  // `min` is the smallest code that needs this many bytes: E0 9F BF gives 0x7FF, below 0x800, and
  // is refused as overlong.
  if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
  *rune = {code, size};
  return true;
}

bool isPrint(char32_t code) {
  if (code < 0x80) return code >= 0x20 && code < 0x7F;
  const char32_t plane = code >> 16;
  if (plane > 16) return false;
  const uint16_t low = code & 0xFFFF;
  const Range *first = kPrintable + kPlanes[plane], *last = kPrintable + kPlanes[plane + 1];
  // Finds the first range that starts after `low`; the one before it is the only candidate, which
  // holds as long as a plane's ranges are sorted and do not overlap.
  auto it = std::upper_bound(first, last, low, [](uint16_t c, const Range& r) { return c < r.lo; });
  return it != first && low <= std::prev(it)->hi;
}

bool isSpace(char32_t code) {
  switch (code) {
    case '\t':
    case '\n':
    case '\v':
    case '\f':
    case '\r':
    case ' ':
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
      return true;
    default:
      return code >= 0x2000 && code <= 0x200A;
  }
}

std::string_view trimSpace(std::string_view text) {
  while (!text.empty()) {
    Rune r;
    if (!decodeRune(text, &r) || !isSpace(r.code)) break;
    text.remove_prefix(r.size);
  }
  // Every space is at most three bytes long in UTF-8.
  for (size_t size = 1; size <= 3 && size <= text.size();) {
    Rune r;
    // The size must match too: at size 3 the tail " ab" decodes to a one-byte space, and cutting
    // there would lose "ab".
    if (decodeRune(text.substr(text.size() - size), &r) && r.size == size && isSpace(r.code)) {
      text.remove_suffix(size);
      size = 1;
    } else {
      ++size;
    }
  }
  return text;
}
