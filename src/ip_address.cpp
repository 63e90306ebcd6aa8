#include "ip_address.h"

#include <algorithm>

#include "digits.h"

namespace {

// Writes each byte as it reads it, so a failure may leave some written: its
// callers read into a scratch value of their own.
bool parseIPv4(std::string_view s, uint8_t* out) {
  size_t i = 0;
  for (int field = 0; field < 4; ++field) {
    if (field > 0) {
      if (i == s.size() || s[i] != '.') return false;
      ++i;
    }
    size_t start = i;
    int value = 0;
    for (; i < s.size() && digitValue(s[i]) < 10; ++i) {
      value = value * 10 + digitValue(s[i]);
      if (value > 255) return false;
    }
    if (i == start || (i - start > 1 && s[start] == '0')) return false;
    out[field] = static_cast<uint8_t>(value);
  }
  return i == s.size();
}

bool parseIPv6(std::string_view s, IP* out) {
  IP ip{};
  int filled = 0;     // bytes written so far
  int ellipsis = -1;  // where "::" stood, in bytes
  size_t i = 0;
  if (s.substr(0, 2) == "::") {
    ellipsis = 0;
    i = 2;
  }
  while (i < s.size()) {
    size_t start = i;
    unsigned group = 0;
    for (; i < s.size() && digitValue(s[i]) < 16 && i - start < 5; ++i) {
      group = group << 4 | digitValue(s[i]);
    }
    if (i < s.size() && s[i] == '.') {
      // A dotted IPv4 tail fills the last 32 bits.
      if (filled > 12 || (ellipsis < 0 && filled != 12)) return false;
      if (!parseIPv4(s.substr(start), &ip[filled])) return false;
      filled += 4;
      break;
    }
    if (i == start || i - start > 4 || filled == 16) return false;
    ip[filled++] = static_cast<uint8_t>(group >> 8);
    ip[filled++] = static_cast<uint8_t>(group);
    if (i == s.size()) break;
    if (s[i] != ':' || ++i == s.size()) return false;
    if (s[i] == ':') {
      if (ellipsis >= 0) return false;
      ellipsis = filled;
      ++i;
    }
  }
  if (ellipsis < 0) {
    if (filled != 16) return false;
  } else {
    // "::" stands for at least one group of zeros.
    if (filled == 16) return false;
    std::copy_backward(ip.begin() + ellipsis, ip.begin() + filled, ip.end());
    std::fill(ip.begin() + ellipsis, ip.end() - (filled - ellipsis), 0);
  }
  *out = ip;
  return true;
}

}  // namespace

IP mappedIP(IPv4 ip) {
  IP out{};
  out[10] = out[11] = 0xFF;
  std::copy(ip.begin(), ip.end(), out.begin() + 12);
  return out;
}

bool parseIP(std::string_view text, IP* ip, bool* dotted) {
  // The first mark tells the notation: IPv6 text has a ":" before any "."
  // (its IPv4 tail comes last), dotted IPv4 has no ":" at all, and a "%"
  // before both could only begin a zone, which is refused.
  size_t first = text.find_first_of("%.:");
  if (first == std::string_view::npos || text[first] == '%') return false;
  bool isDotted = text[first] == '.';
  IP read;
  if (isDotted) {
    IPv4 v4;
    if (!parseIPv4(text, v4.data())) return false;
    read = mappedIP(v4);
  } else if (!parseIPv6(text, &read)) {
    return false;
  }
  *ip = read;
  if (dotted) *dotted = isDotted;
  return true;
}

bool parseCIDR(std::string_view text, CIDR* network) {
  size_t slash = text.find('/');
  if (slash == std::string_view::npos) return false;
  CIDR net;
  if (!parseIP(text.substr(0, slash), &net.ip, &net.dotted)) return false;
  std::string_view length = text.substr(slash + 1);
  if (length.empty()) return false;
  int limit = net.dotted ? 32 : 128;
  net.bits = 0;
  for (char c : length) {
    int digit = digitValue(c);
    if (digit >= 10) return false;
    net.bits = net.bits * 10 + digit;
    if (net.bits > limit) return false;
  }
  *network = net;
  return true;
}

std::optional<IPv4> ipv4Form(const IP& ip) {
  if (ip != mappedIP({ip[12], ip[13], ip[14], ip[15]})) return std::nullopt;
  return IPv4{ip[12], ip[13], ip[14], ip[15]};
}

std::string ipString(IPv4 ip) {
  std::string out;
  out.reserve(15);  // 255.255.255.255
  for (size_t i = 0; i < ip.size(); ++i) {
    if (i > 0) out += '.';
    out += decimal(ip[i]);
  }
  return out;
}

std::string udpAddrString(const UDPAddr& addr) {
  return (addr.ip ? ipString(*addr.ip) : "") + ":" + decimal(addr.port);
}
