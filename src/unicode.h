// UTF-8 decoding, UTF-16 pieces, and the character classes the program needs.
#pragma once

#include <cstddef>
#include <string_view>

struct Rune {
  char32_t code;
  size_t size;  // bytes taken from the text
};

// Reads the UTF-8 sequence at the start of a non-empty text; false when it
// is invalid, and then its first byte stands alone. Overlong forms,
// surrogates and values past U+10FFFF are invalid.
bool decodeRune(std::string_view text, Rune* rune);

// Letters, marks, numbers, punctuation, symbols and the ASCII space.
bool isPrint(char32_t code);

// ASCII white space and the Unicode spaces.
bool isSpace(char32_t code);

// The text without white space at either end.
std::string_view trimSpace(std::string_view text);

// The length of the first piece of UTF-16 text that holds at most `limit`
// (2 or more) code units and does not end between the halves of a
// surrogate pair.
template <typename Char>
size_t utf16Piece(std::basic_string_view<Char> text, size_t limit) {
  if (text.size() <= limit) return text.size();
  auto last = static_cast<char16_t>(text[limit - 1]);
  return last >= 0xD800 && last <= 0xDBFF ? limit - 1 : limit;
}
