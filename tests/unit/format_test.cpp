#include "format.h"

#include <gtest/gtest.h>

#include "net_error.h"

TEST(Quote, EscapesWhatIsNotPrintable) {
  const struct {
    std::string_view text;
    std::string_view quoted;
  } cases[] = {
      {"", R"("")"},
      {"aa:bb:cc", R"("aa:bb:cc")"},
      {"以太网", R"("以太网")"},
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
  EXPECT_EQ(format("端口号无效: %d", int64_t{-1}), "端口号无效: -1");
  EXPECT_EQ(format("%s|%v|%w|%q", "a b", Error{"e1"}, Error{"e2"}, "x\"y"), "a b|e1|e2|\"x\\\"y\"");
  EXPECT_EQ(format("100%% %d", 7), "100% 7");
  EXPECT_EQ(format("发送次数必须大于 0"), "发送次数必须大于 0");
  EXPECT_EQ(errorf("找不到网卡 %q: %w", "eth 0", Error{"route ip+net: x"}).text,
            "找不到网卡 \"eth 0\": route ip+net: x");
}

TEST(NetError, NamesOperationNetworkAddressesAndCause) {
  UDPAddr any{std::nullopt, 0};
  UDPAddr bound{IPv4{0, 0, 0, 0}, 40000};
  UDPAddr iface{IPv4{192, 168, 1, 20}, 0};
  UDPAddr dest{IPv4{255, 255, 255, 255}, 9};
  Error cause{"sendto: Network is unreachable"};
  EXPECT_EQ(
      netError("route", "ip+net", std::nullopt, std::nullopt, Error{"no such network interface"})
          .text,
      "route ip+net: no such network interface");
  EXPECT_EQ(netError("listen", "udp4", std::nullopt, any, Error{"bind: x"}).text,
            "listen udp4 :0: bind: x");
  EXPECT_EQ(netError("listen", "udp4", std::nullopt, iface, Error{"bind: x"}).text,
            "listen udp4 192.168.1.20:0: bind: x");
  EXPECT_EQ(netError("write", "udp4", bound, dest, cause).text,
            "write udp4 0.0.0.0:40000->255.255.255.255:9: sendto: Network is unreachable");
  EXPECT_EQ(netError("write", "udp4", bound, std::nullopt, cause).text,
            "write udp4 0.0.0.0:40000: sendto: Network is unreachable");
}
