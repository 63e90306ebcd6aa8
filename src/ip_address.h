// IP addresses: reading their text, the IPv4 form, and printing.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

using IPv4 = std::array<uint8_t, 4>;
// Any address as 16 bytes; IPv4 addresses are held in the IPv4-mapped form.
using IP = std::array<uint8_t, 16>;

// A network as written: its address and prefix length.
struct CIDR {
  IP ip;
  int bits;
  bool dotted;  // the address was written as dotted IPv4
};

// An IPv4 host and port; an unspecified host has no address.
struct UDPAddr {
  std::optional<IPv4> ip;
  uint16_t port = 0;
};

// Reads dotted IPv4 (no leading zeros) or RFC 4291 IPv6 text without a zone.
bool parseIP(std::string_view text, IP* ip, bool* dotted = nullptr);

// Reads "address/length"; the length is at most 32 after dotted IPv4, 128 after IPv6.
bool parseCIDR(std::string_view text, CIDR* network);

// The last four bytes of an IPv4-mapped address.
std::optional<IPv4> ipv4Form(const IP& ip);

IP mappedIP(IPv4 ip);

std::string ipString(IPv4 ip);

// "host:port", with an empty host when it is unspecified.
std::string udpAddrString(const UDPAddr& addr);
