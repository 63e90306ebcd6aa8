/*
 * Checks the single line of text that netError builds from an operation, a network, two optional
 * addresses and a cause. An absent address leaves no gap behind, and "->" appears only when both
 * are given.
 */
#include "net_error.h"

#include <gtest/gtest.h>

TEST(NetError, NamesOperationNetworkAddressesAndCause) {
  const UDPAddr any{std::nullopt, 0};
  const UDPAddr bound{IPv4{0, 0, 0, 0}, 40000};
  const UDPAddr iface{IPv4{192, 168, 1, 20}, 0};
  const UDPAddr dest{IPv4{255, 255, 255, 255}, 9};
  const Error unreachable{"sendto: Network is unreachable"};
  const struct {
    Error err;
    const char* text;
  } cases[] = {
      {netError("route", "ip+net", std::nullopt, std::nullopt, Error{"no such network interface"}),
       "route ip+net: no such network interface"},
      {netError("listen", "udp4", std::nullopt, any, Error{"bind: x"}), "listen udp4 :0: bind: x"},
      {netError("listen", "udp4", std::nullopt, iface, Error{"bind: x"}),
       "listen udp4 192.168.1.20:0: bind: x"},
      {netError("write", "udp4", bound, dest, unreachable),
       "write udp4 0.0.0.0:40000->255.255.255.255:9: sendto: Network is unreachable"},
      {netError("write", "udp4", bound, std::nullopt, unreachable),
       "write udp4 0.0.0.0:40000: sendto: Network is unreachable"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.err.text, c.text);
}
