/*
 * Turns target text or an interface name into an IPv4 address, reducing parsed addresses through
 * ipv4Form; the output parameter is written only on success.
 */
#include "address_resolution.h"

#include <algorithm>

#include "format.h"
#include "net_error.h"

Error resolveBroadcast(std::string_view text, IPv4* target) {
  if (text.find('/') != std::string_view::npos) {
    CIDR network;
    if (!parseCIDR(text, &network)) return errorf("invalid CIDR address: %s", text);
    // A network written as IPv4-mapped IPv6 is the IPv4 network of its last 32 bits.
    int bits = network.dotted ? network.bits : network.bits - 96;
    std::optional<IPv4> ip = ipv4Form(network.ip);
    // A mapped network with a prefix under 96 covers more than the IPv4 range: /90 gives bits = -6
    // and is refused.
    if (!ip || bits < 0) return errorf("不支持 IPv6 网段: %s", text);
    *target = broadcastOfCIDR(*ip, bits);
    return {};
  }
  IP ip;
  if (!parseIP(text, &ip)) return errorf("无效的地址: %s", text);
  std::optional<IPv4> v4 = ipv4Form(ip);
  if (!v4) return errorf("仅支持 IPv4 广播地址: %s", text);
  *target = *v4;
  return {};
}

IPv4 broadcastOfCIDR(IPv4 ip, int bits) {
  for (int i = 0; i < 4; ++i) {
    // Each octet takes 0 to 8 bits of the prefix: /20 gives 8, 8, 4, 0, so the third mask is 0xF0
    // and sets the low bits 0x0F.
    int maskBits = std::min(std::max(bits - 8 * i, 0), 8);
    uint8_t mask = static_cast<uint8_t>(0xFF00 >> maskBits);
    ip[i] |= static_cast<uint8_t>(~mask);
  }
  return ip;
}

std::optional<IPv4> firstIPv4(const std::vector<InterfaceAddr>& addrs) {
  for (const InterfaceAddr& addr : addrs) {
    // An entry without a prefix is passed over even if it is IPv4; list order decides among the
    // rest.
    if (!addr.hasPrefix) continue;
    if (std::optional<IPv4> v4 = ipv4Form(addr.ip)) return v4;
  }
  return std::nullopt;
}

Error interfaceIPv4(std::string_view name, IPv4* ip) {
  std::vector<InterfaceAddr> addrs;
  if (Error err = interfaceAddrs(name, &addrs)) {
    return errorf("找不到网卡 %q: %w", name,
                  netError("route", "ip+net", std::nullopt, std::nullopt, err));
  }
  std::optional<IPv4> v4 = firstIPv4(addrs);
  if (!v4) return errorf("网卡 %q 没有可用的 IPv4 地址", name);
  *ip = *v4;
  return {};
}
