// The address and CIDR readers agree with the C library's inet_pton, IPv4
// prints back as it was written, and broadcast addresses match a 32-bit
// integer computation.
//
// Written rules where the readers may differ from inet_pton: the first of
// "%", "." and ":" decides between IPv4 and IPv6 text, and a zone is refused.
// Neither gives a difference: inet_pton has no zones, and IPv6 text whose
// first mark is "." is refused by both.
#include <arpa/inet.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "address_resolution.h"
#include "check.h"
#include "ip_address.h"

namespace {

uint32_t toInt(IPv4 ip) { return uint32_t{ip[0]} << 24 | ip[1] << 16 | ip[2] << 8 | ip[3]; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  // inet_pton reads C strings.
  bool hasNul = text.find('\0') != std::string::npos;

  IP ip;
  bool dotted = false;
  bool ok = parseIP(text, &ip, &dotted);
  if (!hasNul) {
    unsigned char v4[4], v6[16];
    bool isV4 = inet_pton(AF_INET, text.c_str(), v4) == 1;
    bool isV6 = inet_pton(AF_INET6, text.c_str(), v6) == 1;
    CHECK(ok == (isV4 || isV6));
    if (isV4) CHECK(dotted && ip == mappedIP({v4[0], v4[1], v4[2], v4[3]}));
    if (isV6) CHECK(!dotted && std::memcmp(ip.data(), v6, 16) == 0);
  }
  if (ok && dotted) CHECK(ipString(*ipv4Form(ip)) == text);

  CIDR network;
  if (parseCIDR(text, &network)) {
    size_t slash = text.find('/');
    IP written;
    bool writtenDotted;
    CHECK(parseIP(text.substr(0, slash), &written, &writtenDotted));
    CHECK(written == network.ip && writtenDotted == network.dotted);
    CHECK(network.bits >= 0 && network.bits <= (network.dotted ? 32 : 128));
  }

  IPv4 target;
  Error err = resolveBroadcast(text, &target);
  if (!err && text.find('/') != std::string::npos) {
    CHECK(parseCIDR(text, &network));
    int bits = network.dotted ? network.bits : network.bits - 96;
    CHECK(bits >= 0 && bits <= 32);
    uint32_t mask = bits == 0 ? 0 : ~uint32_t{0} << (32 - bits);
    CHECK(toInt(target) == (toInt(*ipv4Form(network.ip)) | ~mask));
  } else if (!err) {
    CHECK(ok && ipv4Form(ip) == target);
  }
  return 0;
}
