#include "format.h"

#include <gtest/gtest.h>

TEST(Quote, EscapesWhatIsNotPrintable) {
  const struct {
    std::string_view text;
    std::string_view quoted;
  } cases[] = {
      {"", R"("")"},
      {"aa:bb:cc", R"("aa:bb:cc")"},
      {"以太网", R"("以太网")"},
      // Three-byte sequences that lead with E0 (U+0800 to U+0FFF): Devanagari.
      {"अ\u0800\u0fff", "\"अ\u0800\\u0fff\""},
      {"\xe0\x9f\xbf", R"("\xe0\x9f\xbf")"},  // overlong U+07FF
      {"say \"hi\" \\ bye", R"("say \"hi\" \\ bye")"},
      {"\a\b\f\n\r\t\v", R"("\a\b\f\n\r\t\v")"},
      {std::string_view("\x00\x01\x1b\x7f", 4), R"("\x00\x01\x1b\x7f")"},
      {"\u0085\u00a0\u200b\u3000\ue000", R"("\u0085\u00a0\u200b\u3000\ue000")"},
      {"\U000e0001\U0001f600", R"("\U000e0001😀")"},
      {"\U0010ffff", R"("\U0010ffff")"},
      // The first and last characters of printable ranges, and their neighbours.
      {"\u00a1\u00ac\u00ae\u038c\u3001", "\"\u00a1\u00ac\u00ae\u038c\u3001\""},
      {"\u00ad\u0378", R"("\u00ad\u0378")"},
      // Invalid UTF-8: every bad byte on its own.
      {"\xff", R"("\xff")"},
      {"a\xe4\xbdz", R"("a\xe4\xbdz")"},
      {"\xc0\xaf", R"("\xc0\xaf")"},                  // overlong "/"
      {"\xed\xa0\x80", R"("\xed\xa0\x80")"},          // the first surrogate
      {"\xed\xbf\xbf", R"("\xed\xbf\xbf")"},          // the last surrogate
      {"\xf4\x90\x80\x80", R"("\xf4\x90\x80\x80")"},  // past U+10FFFF
      {"\xef\xbf\xbd", "\"\xef\xbf\xbd\""},           // U+FFFD itself prints
  };
  for (const auto& c : cases) EXPECT_EQ(quote(c.text), c.quoted) << c.text;
}

TEST(Format, FillsEachVerb) {
  const struct {
    std::string formatted;
    const char* want;
  } cases[] = {
      {format("端口号无效: %d", int64_t{-1}), "端口号无效: -1"},
      {format("%s|%v|%w|%q", "a b", Error{"e1"}, Error{"e2"}, "x\"y"), "a b|e1|e2|\"x\\\"y\""},
      {format("%s", std::string("from a string")), "from a string"},
      {format("100%% %d", 7), "100% 7"},
      {format("发送次数必须大于 0"), "发送次数必须大于 0"},
      {format("%d %s", 1), "1 %s"},  // a verb without its argument stays as written
      {errorf("找不到网卡 %q: %w", "eth 0", Error{"route ip+net: x"}).text,
       "找不到网卡 \"eth 0\": route ip+net: x"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.formatted, c.want);
}

TEST(Errorf, MakesAFailureWhateverItsText) {
  EXPECT_FALSE(Error{});
  EXPECT_TRUE(Error{""});
  EXPECT_TRUE(errorf("%s", ""));
  EXPECT_EQ(errorf("%s", "").text, "");
}
