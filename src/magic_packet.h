// Hardware addresses, the Wake-on-LAN magic packet, and the socket that sends it.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "error.h"
#include "ip_address.h"
#include "udp.h"

using MAC = std::array<uint8_t, 6>;

using MagicPacket = std::array<uint8_t, 102>;

// Reads aa:bb:cc:dd:ee:ff, aa-bb-cc-dd-ee-ff, aabb.ccdd.eeff or aabbccddeeff,
// digits in either case.
Error parseMAC(std::string_view text, MAC* mac);

// Lower-case hexadecimal bytes joined by ":".
std::string macString(const MAC& mac);

MagicPacket buildMagicPacket(const MAC& mac);

// The run's one sending socket.
struct UDPConn {
  UDPSocket sock;
};

// Opens the broadcast-capable socket, bound to the IPv4 address of the named
// interface, or to 0.0.0.0 when the name is empty; the system picks the port.
Error dialUDP(std::string_view iface, UDPConn* conn);

Error sendPacket(const UDPConn& conn, const MagicPacket& packet, const UDPAddr& to);

void closeUDP(const UDPConn& conn);
