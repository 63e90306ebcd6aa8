/*
 * Checks address parsing, CIDR parsing, broadcast resolution and the choice of an interface's IPv4
 * address against literal cases. The parser tests compare raw bytes and the notation flag. The
 * resolver test goes through a helper that folds the address or the error text into one string.
 */
#include <gtest/gtest.h>

#include "address_resolution.h"
#include "ip_address.h"

namespace {

// Gives the error's text on failure and the dotted target on success, so one expected string
// covers both outcomes.
std::string resolved(std::string_view text) {
  IPv4 target{};
  Error err = resolveBroadcast(text, &target);
  return err ? err.text : ipString(target);
}

// Bytes not listed stay zero, so {0, 1} is 1::. The list must not be longer than an IP, as the
// copy does not check.
IP ipv6(std::initializer_list<uint8_t> bytes) {
  IP ip{};
  std::copy(bytes.begin(), bytes.end(), ip.begin());
  return ip;
}

}  // namespace

TEST(ParseIP, ReadsDottedIPv4AndRfc4291IPv6) {
  const struct {
    const char* text;
    IP ip;
    bool dotted;
  } cases[] = {
      {"0.0.0.0", mappedIP({0, 0, 0, 0}), true},
      {"192.168.1.255", mappedIP({192, 168, 1, 255}), true},
      {"::", IP{}, false},
      {"::1", ipv6({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}), false},
      {"1::", ipv6({0, 1}), false},
      {"1:2:3:4:5:6:7:8", ipv6({0, 1, 0, 2, 0, 3, 0, 4, 0, 5, 0, 6, 0, 7, 0, 8}), false},
      {"FE80::a:0bC", ipv6({0xfe, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x0a, 0, 0xbc}), false},
      {"1:2::7:8", ipv6({0, 1, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 7, 0, 8}), false},
      {"::ffff:192.168.1.255", mappedIP({192, 168, 1, 255}), false},
      {"::ffff:c0a8:1ff", mappedIP({192, 168, 1, 255}), false},
      {"1:2:3:4:5:6:1.2.3.4", ipv6({0, 1, 0, 2, 0, 3, 0, 4, 0, 5, 0, 6, 1, 2, 3, 4}), false},
      {"::1.2.3.4", ipv6({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3, 4}), false},
  };
  for (const auto& c : cases) {
    IP ip;
    bool dotted;
    // Stops the test on failure, since ip and dotted start uninitialised and are compared next.
    ASSERT_TRUE(parseIP(c.text, &ip, &dotted)) << c.text;
    EXPECT_EQ(ip, c.ip) << c.text;
    EXPECT_EQ(dotted, c.dotted) << c.text;
  }
  for (const char* text : {"",
                           "192.168.001.255",
                           "192.168.1",
                           "192.168.1.256",
                           "1.2.3.4.5",
                           " 1.2.3.4",
                           "1.2.3.4 ",
                           "1..2.3",
                           "+1.2.3.4",
                           "1.2.3.-4",
                           "localhost",
                           "%1.2.3.4",
                           "1:2:3:4:5:6:7",
                           "1:2:3:4:5:6:7:8:9",
                           "12345::",
                           "1:::2",
                           ":1::",
                           "1::2::3",
                           "1:",
                           ":",
                           "1:2:3:4:5:6:7::8",
                           "::g",
                           "::ffff:01.2.3.4",
                           "1:2:3:4:5:6:7:1.2.3.4",
                           "1:2:3:4:5:6:7::1.2.3.4",
                           "1.2.3.4::",
                           "fe80::1%eth0",
                           "fe80::1%",
                           "::1.2.3"}) {
    IP ip;
    EXPECT_FALSE(parseIP(text, &ip)) << text;
  }
}

TEST(ParseCIDR, ChecksThePrefixLengthAgainstTheNotation) {
  CIDR net;
  // The prefix length may have leading zeros and is still decimal: 024 is 24.
  ASSERT_TRUE(parseCIDR("192.168.1.0/024", &net));
  EXPECT_EQ(net.bits, 24);
  EXPECT_TRUE(net.dotted);
  // A mapped address counts its prefix over all 128 bits, while dotted text stops at 32.
  ASSERT_TRUE(parseCIDR("::ffff:192.168.1.0/128", &net));
  EXPECT_EQ(net.bits, 128);
  EXPECT_FALSE(net.dotted);
  // The last length does not fit in 64 bits, and must be refused rather than wrap into range.
  for (const char* text : {"192.168.1.0/33", "192.168.1.0/", "192.168.1.0/+8", "192.168.1.0/-1",
                           "192.168.1.0/ 8", "192.168.1.0/8/8", "192.168.1/8", "/8", "::/129",
                           "fe80::1%eth0/64", "192.168.1.0/99999999999999999999"}) {
    EXPECT_FALSE(parseCIDR(text, &net)) << text;
  }
}

TEST(ResolveBroadcast, GivesTheTargetOrTheReason) {
  const struct {
    const char* text;
    const char* result;
  } cases[] = {
      {"255.255.255.255", "255.255.255.255"},
      {"192.168.1.20", "192.168.1.20"},
      {"::ffff:192.168.1.255", "192.168.1.255"},
      {"192.168.1.0/24", "192.168.1.255"},
      {"192.168.1.77/24", "192.168.1.255"},
      {"192.168.1.255/24", "192.168.1.255"},
      {"192.168.1.0/024", "192.168.1.255"},
      {"10.1.2.3/8", "10.255.255.255"},
      {"172.16.5.9/20", "172.16.15.255"},
      {"10.0.0.0/31", "10.0.0.1"},
      {"10.0.0.7/32", "10.0.0.7"},
      {"0.0.0.0/0", "255.255.255.255"},
      {"10.0.0.5/0", "255.255.255.255"},
      {"::ffff:192.168.1.0/120", "192.168.1.255"},
      {"::ffff:192.168.1.7/128", "192.168.1.7"},
      {"::ffff:10.1.2.3/96", "255.255.255.255"},
      {"", "无效的地址: "},
      {"192.168.001.255", "无效的地址: 192.168.001.255"},
      {"192.168.1", "无效的地址: 192.168.1"},
      {" 192.168.1.255", "无效的地址:  192.168.1.255"},
      {"::1", "仅支持 IPv4 广播地址: ::1"},
      {"fe80::/64", "不支持 IPv6 网段: fe80::/64"},
      {"::ffff:192.168.1.0/95", "不支持 IPv6 网段: ::ffff:192.168.1.0/95"},
      {"192.168.1.0/33", "invalid CIDR address: 192.168.1.0/33"},
      {"192.168.1.0/", "invalid CIDR address: 192.168.1.0/"},
      {"192.168.1.0/+8", "invalid CIDR address: 192.168.1.0/+8"},
      {"x/8", "invalid CIDR address: x/8"},
  };
  for (const auto& c : cases) EXPECT_EQ(resolved(c.text), c.result) << c.text;
}

TEST(FirstIPv4, TakesTheFirstIPv4AddressWithAPrefix) {
  IP v6 = ipv6({0xfe, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1});
  // The first entry has a prefix but is IPv6, and the second is IPv4 without one. The last two
  // both qualify, so their order decides.
  std::vector<InterfaceAddr> addrs = {
      {v6, true},
      {mappedIP({10, 0, 0, 9}), false},  // anycast: no prefix
      {mappedIP({192, 168, 1, 20}), true},
      {mappedIP({192, 168, 1, 21}), true},
  };
  EXPECT_EQ(firstIPv4(addrs), (IPv4{192, 168, 1, 20}));
  EXPECT_EQ(firstIPv4({{v6, true}, {mappedIP({10, 0, 0, 9}), false}}), std::nullopt);
  EXPECT_EQ(firstIPv4({}), std::nullopt);
}
