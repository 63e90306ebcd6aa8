/*
 * Tables of cases for resolveBroadcast and firstIPv4. The first test checks what each text
 * resolves to, or the exact message that refuses it, and that a refusal leaves the caller's target
 * alone. The second checks which interface address is picked.
 */
#include "address_resolution.h"

#include <gtest/gtest.h>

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
      {"10.9.0.a", "无效的地址: 10.9.0.a"},
      {"::1", "仅支持 IPv4 广播地址: ::1"},
      {"fe80::/64", "不支持 IPv6 网段: fe80::/64"},
      {"::ffff:192.168.1.0/95", "不支持 IPv6 网段: ::ffff:192.168.1.0/95"},
      {"192.168.1.0/33", "invalid CIDR address: 192.168.1.0/33"},
      {"192.168.1.0/", "invalid CIDR address: 192.168.1.0/"},
      {"192.168.1.0/+8", "invalid CIDR address: 192.168.1.0/+8"},
      {"x/8", "invalid CIDR address: x/8"},
  };
  for (const auto& c : cases) {
    // An arbitrary value that is none of the expected results, so that a write before a failure
    // shows.
    const IPv4 untouched{1, 2, 3, 4};
    IPv4 target = untouched;
    Error err = resolveBroadcast(c.text, &target);
    EXPECT_EQ(err ? err.text : ipString(target), c.result) << c.text;
    if (err) {
      EXPECT_EQ(target, untouched) << c.text;
    }
  }
}

TEST(FirstIPv4, TakesTheFirstIPv4AddressWithAPrefix) {
  const IP v6{0xfe, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
  // IPv4 but with no prefix, so it must be passed over even when nothing else is left.
  const InterfaceAddr anycast{mappedIP({10, 0, 0, 9}), false};
  const struct {
    std::vector<InterfaceAddr> addrs;
    std::optional<IPv4> first;
  } cases[] = {
      {{{v6, true},
        anycast,
        {mappedIP({192, 168, 1, 20}), true},
        {mappedIP({192, 168, 1, 21}), true}},
       IPv4{192, 168, 1, 20}},
      {{{v6, true}, anycast}, std::nullopt},
      {{}, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(firstIPv4(c.addrs), c.first);
}
