// The address, CIDR and broadcast readers agree with a reading of their own
// that shares no code or method with them: addresses by the C library's
// inet_pton, prefix lengths by std::from_chars, and directed broadcasts
// computed over the whole written address, from the network address and
// mask as a CIDR network defines them.
//
// Written rules where the readers may differ from inet_pton: the first of
// "%", "." and ":" decides between IPv4 and IPv6 text, and a zone is refused.
// Neither gives a difference: inet_pton has no zones, and IPv6 text whose
// first mark is "." is refused by both.
#include <arpa/inet.h>

#include <charconv>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "address_resolution.h"
#include "check.h"
#include "ip_address.h"

namespace {

struct Address {
  IP ip;  // IPv4 held as IPv4-mapped IPv6
  bool dotted;
};

std::optional<Address> readAddress(const std::string& text) {
  if (text.find('\0') != std::string::npos) return std::nullopt;
  Address address{{}, true};
  if (inet_pton(AF_INET, text.c_str(), &address.ip[12]) == 1) {
    address.ip[10] = address.ip[11] = 0xFF;
    return address;
  }
  address.dotted = false;
  if (inet_pton(AF_INET6, text.c_str(), address.ip.data()) == 1) return address;
  return std::nullopt;
}

// Decimal digits only, leading zeros allowed, at most `limit`.
std::optional<int> readLength(const std::string& text, int limit) {
  if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) {
    return std::nullopt;
  }
  std::string digits = text.substr(std::min(text.find_first_not_of('0'), text.size() - 1));
  int length = 0;
  if (digits.size() > 3) return std::nullopt;
  std::from_chars(digits.data(), digits.data() + digits.size(), length);
  if (length > limit) return std::nullopt;
  return length;
}

bool isMapped(const IP& ip) {
  static const uint8_t prefix[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
  return std::memcmp(ip.data(), prefix, 12) == 0;
}

// Dotted decimal, written here rather than by the program's ipString, which
// the checks below compare with it.
std::string dottedText(uint8_t a, uint8_t b, uint8_t c, uint8_t d) {
  return std::to_string(a) + "." + std::to_string(b) + "." + std::to_string(c) + "." +
         std::to_string(d);
}

// What resolveBroadcast should give: the target, or the start of its error.
std::string expectedTarget(const std::string& text) {
  size_t slash = text.find('/');
  if (slash == std::string::npos) {
    std::optional<Address> address = readAddress(text);
    if (!address) return "无效的地址: ";
    if (!isMapped(address->ip)) return "仅支持 IPv4 广播地址: ";
    return dottedText(address->ip[12], address->ip[13], address->ip[14], address->ip[15]);
  }
  std::optional<Address> address = readAddress(text.substr(0, slash));
  std::optional<int> length;
  if (address) length = readLength(text.substr(slash + 1), address->dotted ? 32 : 128);
  if (!length) return "invalid CIDR address: ";
  // Network address and mask as 128-bit integers over the notation's bits;
  // IPv4 as the last 32.
  int bits = *length + (address->dotted ? 96 : 0);
  unsigned __int128 ip = 0;
  for (uint8_t byte : address->ip) ip = ip << 8 | byte;
  unsigned __int128 mask = bits == 0 ? 0 : ~static_cast<unsigned __int128>(0) << (128 - bits);
  unsigned __int128 network = ip & mask, broadcast = network | ~mask;
  if (network >> 32 != 0xFFFF) return "不支持 IPv6 网段: ";
  auto octet = [&](int i) { return static_cast<uint8_t>(broadcast >> (8 * (3 - i))); };
  return dottedText(octet(0), octet(1), octet(2), octet(3));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);

  IP ip;
  bool dotted = false;
  bool ok = parseIP(text, &ip, &dotted);
  std::optional<Address> address = readAddress(text);
  CHECK(ok == address.has_value());
  if (ok) CHECK(ip == address->ip && dotted == address->dotted);
  if (ok && dotted) CHECK(ipString(*ipv4Form(ip)) == text);

  CIDR network;
  size_t slash = text.find('/');
  std::optional<Address> written;
  if (slash != std::string::npos) written = readAddress(text.substr(0, slash));
  std::optional<int> length;
  if (written) length = readLength(text.substr(slash + 1), written->dotted ? 32 : 128);
  CHECK(parseCIDR(text, &network) == length.has_value());
  if (length) {
    CHECK(network.ip == written->ip && network.dotted == written->dotted);
    CHECK(network.bits == *length);
  }

  IPv4 target;
  Error err = resolveBroadcast(text, &target);
  std::string expected = expectedTarget(text);
  if (err) {
    CHECK(err.text == expected + text);
  } else {
    CHECK(ipString(target) == expected);
  }
  return 0;
}
