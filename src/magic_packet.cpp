#include "magic_packet.h"

#include <algorithm>

#include "address_resolution.h"
#include "digits.h"
#include "format.h"
#include "net_error.h"

namespace {

// Reads groups of `digits` hexadecimal digits, each group but the first
// preceded by `separator` (none when it is 0), filling the whole address.
// Writes each byte as it reads it: parseMAC passes a scratch value.
bool readGroups(std::string_view text, int digits, char separator, MAC* mac) {
  size_t groupSize = digits + (separator ? 1 : 0);
  size_t groups = mac->size() * 2 / digits;
  if (text.size() != groups * groupSize - (separator ? 1 : 0)) return false;
  size_t byte = 0;
  for (size_t i = 0; i < text.size(); i += 2) {
    if (separator && i % groupSize == static_cast<size_t>(digits)) {
      if (text[i] != separator) return false;
      ++i;
    }
    int hi = digitValue(text[i]), lo = digitValue(text[i + 1]);
    if (hi >= 16 || lo >= 16) return false;
    (*mac)[byte++] = static_cast<uint8_t>(hi << 4 | lo);
  }
  return true;
}

}  // namespace

Error parseMAC(std::string_view text, MAC* mac) {
  // Only six-byte addresses fit a magic packet: the 8- and 20-byte forms of
  // other link layers are refused rather than sent truncated.
  MAC read;
  bool ok = false;
  if (text.size() >= 12) {
    if (text[2] == ':' || text[2] == '-') {
      ok = readGroups(text, 2, text[2], &read);
    } else if (text[4] == '.') {
      ok = readGroups(text, 4, '.', &read);
    } else {
      ok = readGroups(text, 12, 0, &read);
    }
  }
  if (ok) {
    *mac = read;
    return {};
  }
  // As a failed parse words it: an empty address is not named.
  if (text.empty()) return Error{"invalid MAC address"};
  return errorf("address %s: invalid MAC address", text);
}

std::string macString(const MAC& mac) {
  std::string out(3 * mac.size() - 1, ':');
  for (size_t i = 0; i < mac.size(); ++i) {
    out[3 * i] = kHexDigits[mac[i] >> 4];
    out[3 * i + 1] = kHexDigits[mac[i] & 0xF];
  }
  return out;
}

MagicPacket buildMagicPacket(const MAC& mac) {
  MagicPacket packet;
  std::fill_n(packet.begin(), 6, 0xFF);
  for (size_t offset = 6; offset < packet.size(); offset += mac.size()) {
    std::copy(mac.begin(), mac.end(), packet.begin() + offset);
  }
  return packet;
}

Error dialUDP(std::string_view iface, UDPConn* conn) {
  UDPAddr local;
  if (!iface.empty()) {
    IPv4 ip;
    if (Error err = interfaceIPv4(iface, &ip)) return err;
    local.ip = ip;
  }
  if (Error err = openSocket(local, &conn->sock)) {
    return netError("listen", "udp4", std::nullopt, local, err);
  }
  return {};
}

Error sendPacket(const UDPConn& conn, const MagicPacket& packet, const UDPAddr& to) {
  if (Error err = sendDatagram(conn.sock, packet, to)) {
    // The address the socket was bound to, where the system still has it.
    std::optional<UDPAddr> local = UDPAddr{};
    if (Error unknown = boundAddress(conn.sock, &*local)) local.reset();
    return netError("write", "udp4", local, to, err);
  }
  return {};
}

void closeUDP(const UDPConn& conn) { closeSocket(conn.sock); }
