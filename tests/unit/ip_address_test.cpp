/*
 * Checks parseIP and parseCIDR on texts they must read and texts they must refuse. Accepted texts
 * are compared field by field. Refused ones start from outputs with known contents, which must
 * come back unchanged, so a caller may keep its old value across a failed read.
 */
#include "ip_address.h"

#include <gtest/gtest.h>

namespace {

// Fills from the front and leaves the rest zero: {0xfe, 0x80} is fe80::. The list must not exceed
// an IP's length, which the copy does not check.
IP ipv6(std::initializer_list<uint8_t> bytes) {
  IP ip{};
  std::copy(bytes.begin(), bytes.end(), ip.begin());
  return ip;
}

// What a failed read must leave as it found it.
const IP kUntouched = ipv6({0xde, 0xad});

}  // namespace

TEST(ParseIP, ReadsDottedIPv4AndRFC4291IPv6) {
  const struct {
    const char* text;
    IP ip;
    bool dotted;
  } cases[] = {
      {"0.0.0.0", mappedIP({0, 0, 0, 0}), true},
      {"192.168.1.255", mappedIP({192, 168, 1, 255}), true},
      {"10.9.0.9", mappedIP({10, 9, 0, 9}), true},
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
    // A failed read would leave ip and dotted uninitialised, so the test stops here before
    // comparing them.
    ASSERT_TRUE(parseIP(c.text, &ip, &dotted)) << c.text;
    EXPECT_EQ(ip, c.ip) << c.text;
    EXPECT_EQ(dotted, c.dotted) << c.text;
  }
  // "1:2:3:4:5:6:7" is one group short with no "::" to fill it, and the first group of "12345::"
  // has more than four digits.
  for (const char* text : {"",
                           "192.168.001.255",
                           "192.168.1",
                           "192.168.1.256",
                           "1.2.3.4.5",
                           " 1.2.3.4",
                           "1.2.3.4 ",
                           "1..2.3",
                           "127.0.0x1",  // only a dot separates fields
                           "127.0 0.1",
                           "127-0.0.1",
                           "::ffff:127.0.0-1",
                           "127.0.0",  // nor may the text end where one is due
                           "127.0.0.",
                           "+1.2.3.4",
                           "1.2.3.-4",
                           "10.9.0.a",  // hexadecimal digits are not decimal ones
                           "10.9.0.A",
                           "localhost",
                           "%1.2.3.4",
                           "1:2:3:4:5:6:7",
                           "1:2:3:4:5:6:7:8:9",
                           "12345::",
                           "1:::2",
                           ":1::",
                           "1::2::3",
                           "::1::2",  // a second "::" after a leading one
                           "::0::0",
                           "::0::ffff:127.0.0.1",
                           "1:",
                           ":",
                           "1:2:3:4:5:6:7::8",
                           "::g",
                           "::ffff:01.2.3.4",
                           "::ffff:1.2.3.a",
                           "1:2:3:4:5:6:7:1.2.3.4",
                           "1:2:3:4:5:6:7::1.2.3.4",
                           "1.2.3.4::",
                           "fe80::1%eth0",
                           "fe80::1%",
                           "::1.2.3"}) {
    IP ip = kUntouched;
    // True beforehand, because an IPv6 read that set the flag too early would make it false.
    bool dotted = true;
    EXPECT_FALSE(parseIP(text, &ip, &dotted)) << text;
    EXPECT_EQ(ip, kUntouched) << text;
    EXPECT_TRUE(dotted) << text;  // not even the notation of a failed IPv6 read
  }
}

TEST(ParseCIDR, ChecksThePrefixLengthAgainstTheNotation) {
  const struct {
    const char* text;
    IP ip;
    int bits;
    bool dotted;
  } cases[] = {
      {"192.168.1.0/024", mappedIP({192, 168, 1, 0}), 24, true},
      {"10.0.0.5/0", mappedIP({10, 0, 0, 5}), 0, true},
      {"10.0.0.7/32", mappedIP({10, 0, 0, 7}), 32, true},
      {"::ffff:192.168.1.0/128", mappedIP({192, 168, 1, 0}), 128, false},
      {"fe80::/64", ipv6({0xfe, 0x80}), 64, false},
  };
  for (const auto& c : cases) {
    CIDR net;
    ASSERT_TRUE(parseCIDR(c.text, &net)) << c.text;
    EXPECT_EQ(net.ip, c.ip) << c.text;
    EXPECT_EQ(net.bits, c.bits) << c.text;
    EXPECT_EQ(net.dotted, c.dotted) << c.text;
  }
  // The length takes decimal digits only, with no sign, space or letter, and a text with no slash
  // is refused too.
  for (const char* text :
       {"192.168.1.0/33", "192.168.1.0/", "192.168.1.0/+8", "192.168.1.0/-1", "192.168.1.0/ 8",
        "192.168.1.0/8/8", "192.168.1/8", "/8", "::/129", "192.168.1.0/0x8", "192.168.1.0/a",
        "::/A", "fe80::1%eth0/64", "192.168.1.0/99999999999999999999", "192.168.1.0"}) {
    // None of these texts asks for 7 bits, so a length stored before the failure would show.
    CIDR net{kUntouched, 7, true};
    EXPECT_FALSE(parseCIDR(text, &net)) << text;
    EXPECT_EQ(net.ip, kUntouched) << text;
    EXPECT_EQ(net.bits, 7) << text;
    EXPECT_TRUE(net.dotted) << text;
  }
}
