// The IPv4 UDP socket, over the system's socket calls. An error names the
// failing call and carries the system's message for it.
#pragma once

#include <cstdint>
#include <span>

#include "error.h"
#include "ip_address.h"

// A file descriptor on POSIX, a SOCKET (a pointer-sized integer) on Windows.
struct UDPSocket {
  intptr_t handle = -1;
};

// Creates the socket with broadcasts allowed and binds it to `local`. On
// failure no socket is left open.
Error openSocket(const UDPAddr& local, UDPSocket* sock);

// The address and port the system bound the socket to, which the text of a
// failed send names: asked for then, which a run that sends has no need of.
Error boundAddress(UDPSocket sock, UDPAddr* bound);

Error sendDatagram(UDPSocket sock, std::span<const uint8_t> data, const UDPAddr& to);

void closeSocket(UDPSocket sock);
