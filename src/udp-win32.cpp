#include <winsock2.h>

#include <cstring>

#include "os_error.h"
#include "udp.h"

namespace {

sockaddr_in toSockaddrIn(const UDPAddr& addr) {
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(addr.port);
  if (addr.ip) std::memcpy(&sa.sin_addr, addr.ip->data(), 4);
  return sa;
}

Error closeOnError(SOCKET sock, std::string_view call) {
  Error err = syscallError(call, WSAGetLastError());
  closesocket(sock);
  return err;
}

}  // namespace

Error openSocket(const UDPAddr& local, UDPSocket* sock) {
  // Winsock starts with the run's one socket, so that a run that ends before
  // (usage, a bad option) does not pay for it. There is no WSACleanup: the
  // process ends right after the last send, and that releases it all.
  WSADATA data;
  if (int err = WSAStartup(MAKEWORD(2, 2), &data)) return syscallError("wsastartup", err);
  SOCKET s = socket(AF_INET, SOCK_DGRAM, 0);
  if (s == INVALID_SOCKET) return syscallError("socket", WSAGetLastError());
  int on = 1;
  if (setsockopt(s, SOL_SOCKET, SO_BROADCAST, reinterpret_cast<const char*>(&on), sizeof on) ==
      SOCKET_ERROR) {
    return closeOnError(s, "setsockopt");
  }
  sockaddr_in sa = toSockaddrIn(local);
  if (bind(s, reinterpret_cast<sockaddr*>(&sa), sizeof sa) == SOCKET_ERROR) {
    return closeOnError(s, "bind");
  }
  sock->handle = static_cast<intptr_t>(s);
  return {};
}

Error boundAddress(UDPSocket sock, UDPAddr* bound) {
  sockaddr_in sa{};
  int size = sizeof sa;
  if (getsockname(static_cast<SOCKET>(sock.handle), reinterpret_cast<sockaddr*>(&sa), &size) ==
      SOCKET_ERROR) {
    return syscallError("getsockname", WSAGetLastError());
  }
  IPv4 ip;
  std::memcpy(ip.data(), &sa.sin_addr, 4);
  *bound = UDPAddr{ip, ntohs(sa.sin_port)};
  return {};
}

Error sendDatagram(UDPSocket sock, std::span<const uint8_t> data, const UDPAddr& to) {
  sockaddr_in sa = toSockaddrIn(to);
  if (sendto(static_cast<SOCKET>(sock.handle), reinterpret_cast<const char*>(data.data()),
             static_cast<int>(data.size()), 0, reinterpret_cast<sockaddr*>(&sa),
             sizeof sa) == SOCKET_ERROR) {
    // The output names this failure "wsasendto", after Winsock's send, and
    // callers may match it: the text stays, though the call is sendto.
    return syscallError("wsasendto", WSAGetLastError());
  }
  return {};
}

void closeSocket(UDPSocket sock) { closesocket(static_cast<SOCKET>(sock.handle)); }
