// IPv4 UDP sockets over the system's calls. Errors name the failing call and
// carry the system's message.
#pragma once

#include <cstdint>
#include <span>

#include "format.h"
#include "ip_address.h"

struct UdpSocket {
  intptr_t handle = -1;
};

// Opens a datagram socket that may send to broadcast addresses, bound to
// `local`, and reports in `bound` the address the system gave it. On failure
// no socket is left open.
Error udpOpen(const SockAddr& local, UdpSocket* sock, SockAddr* bound);

// Sends one datagram.
Error udpSend(UdpSocket sock, std::span<const uint8_t> data, const SockAddr& to);

void udpClose(UdpSocket sock);
