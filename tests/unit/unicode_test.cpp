#include "unicode.h"

#include <gtest/gtest.h>

TEST(TrimSpace, RemovesASCIIAndUnicodeSpacesAtBothEnds) {
  const struct {
    std::string_view text;
    std::string_view trimmed;
  } cases[] = {
      {"aa:bb", "aa:bb"},
      {" \t\n\v\f\raa:bb \t\n\v\f\r", "aa:bb"},
      {"\u00a0aa bb\u3000", "aa bb"},
      {"\u0085\u1680\u2000\u200a\u2028\u2029\u202f\u205fx\u2001", "x"},
      {"   ", ""},
      {"", ""},
      // Not spaces: zero width space, a lone continuation byte, invalid UTF-8.
      {"\u200bx\u200b", "\u200bx\u200b"},
      {"\x85x\xa0", "\x85x\xa0"},
      {"x\xe3\x80", "x\xe3\x80"},
      {"\u4e2d ", "\u4e2d"},
  };
  for (const auto& c : cases) EXPECT_EQ(trimSpace(c.text), c.trimmed) << c.text;
}

TEST(IsPrint, FollowsTheUnicodeCategories) {
  // And at the edges of the planes' ranges, in each plane that has some.
  for (char32_t c :
       {U' ', U'~', U'a', U'中', U'\u00e9', U'\u0301', U'\u20ac', U'\U0001f600', U'\ufffd',
        U'\U00020000', U'\U0002a6df', U'\U00030000', U'\U000323af', U'\U000e0100', U'\U000e01ef'}) {
    EXPECT_TRUE(isPrint(c)) << static_cast<uint32_t>(c);
  }
  for (char32_t c : {U'\0', U'\x1f', U'\x7f', U'\u0085', U'\u00a0', U'\u200b', U'\u3000', U'\ue000',
                     U'\U000e0001', U'\U0010ffff', char32_t{0x0378}, U'\U0001fffe', U'\U0002a6e0',
                     U'\U00040000', U'\U000e01f0', char32_t{0x110000}}) {
    EXPECT_FALSE(isPrint(c)) << static_cast<uint32_t>(c);
  }
}

TEST(DecodeRune, ReadsOneCharacterOrRefusesItsFirstByte) {
  const struct {
    std::string_view text;
    char32_t code;  // 0 when the first byte is invalid
    size_t size;
  } cases[] = {
      {"a", U'a', 1},
      {std::string_view("\0x", 2), 0, 1},
      {"\u00e9!", U'\u00e9', 2},
      {"\u0800", U'\u0800', 3},  // the first three-byte character, E0 A0 80
      {"अ", U'अ', 3},            // E0 A4 85
      {"\u0fff", U'\u0fff', 3},  // the last that leads with E0
      {"\u1000", U'\u1000', 3},
      {"中文", U'中', 3},
      {"\U0001f600", U'\U0001f600', 4},
      {"\U0010ffff", U'\U0010ffff', 4},
      {"\xe0\x9f\xbf", 0, 0},      // overlong U+07FF
      {"\xe0\xa4", 0, 0},          // cut short
      {"\xc1\xbf", 0, 0},          // overlong U+007F
      {"\xed\xa0\x80", 0, 0},      // a surrogate
      {"\xf4\x90\x80\x80", 0, 0},  // past U+10FFFF
      {"\x80", 0, 0},
      {"\xff", 0, 0},
  };
  for (const auto& c : cases) {
    Rune r{U'?', 9};
    bool ok = decodeRune(c.text, &r);
    EXPECT_EQ(ok, c.size > 0) << c.text;
    EXPECT_EQ(r.code, ok ? c.code : U'?') << c.text;
    EXPECT_EQ(r.size, ok ? c.size : 9) << c.text;
  }
}

TEST(UTF16Piece, NeverEndsInsideASurrogatePair) {
  const struct {
    std::u16string_view text;
    size_t limit, piece;
  } cases[] = {
      {u"", 4, 0},
      {u"abcd", 4, 4},  // exactly one piece
      {u"abcde", 4, 4},
      {u"abc\U0001f600", 4, 3},  // the pair would straddle the boundary
      {u"ab\U0001f600c", 4, 4},  // the pair ends at the boundary
      {u"\U0001f600\U0001f600", 2, 2},
      {u"\U0001f600\U0001f600", 3, 2},
      {u"\xdc00\xdc00\xdc00", 2, 2},  // a lone low surrogate splits like anything else
  };
  for (const auto& c : cases) EXPECT_EQ(utf16Piece(c.text, c.limit), c.piece) << c.limit;
}
