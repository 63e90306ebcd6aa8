#include "unicode.h"

#include <gtest/gtest.h>

TEST(TrimSpace, RemovesAsciiAndUnicodeSpacesAtBothEnds) {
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
  for (char32_t c :
       {U' ', U'~', U'a', U'中', U'\u00e9', U'\u0301', U'\u20ac', U'\U0001f600', U'\ufffd'}) {
    EXPECT_TRUE(isPrint(c)) << static_cast<uint32_t>(c);
  }
  for (char32_t c : {U'\0', U'\x1f', U'\x7f', U'\u0085', U'\u00a0', U'\u200b', U'\u3000', U'\ue000',
                     U'\U000e0001', U'\U0010ffff', char32_t{0x0378}}) {
    EXPECT_FALSE(isPrint(c)) << static_cast<uint32_t>(c);
  }
}
