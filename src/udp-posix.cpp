/*
 * Sends IPv4 UDP datagrams through BSD sockets. openSocket makes a socket that may broadcast,
 * binds it and stores its descriptor in the handle, which the other calls cast back to int until
 * closeSocket ends its use. Failures come back as syscallError texts built from errno.
 */
#include <arpa/inet.h>
#include <errno.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

#include "os_error.h"
#include "udp.h"

namespace {

sockaddr_in toSockaddrIn(const UDPAddr& addr) {
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_port = htons(addr.port);
  // Without an address the field stays zero, which is INADDR_ANY: bind then ties the socket to no
  // single interface.
  if (addr.ip) std::memcpy(&sa.sin_addr, addr.ip->data(), 4);
  return sa;
}

Error closeOnError(int fd, std::string_view call) {
  // The error is built first, since close may overwrite errno.
  Error err = syscallError(call, errno);
  close(fd);
  return err;
}

}  // namespace

Error openSocket(const UDPAddr& local, UDPSocket* sock) {
  int fd = socket(AF_INET, SOCK_DGRAM, 0);
  if (fd < 0) return syscallError("socket", errno);
  int on = 1;
  if (setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on) < 0) {
    return closeOnError(fd, "setsockopt");
  }
  sockaddr_in sa = toSockaddrIn(local);
  if (bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) < 0) return closeOnError(fd, "bind");
  // Set only once bind has worked: after a failure the caller has nothing to close.
  sock->handle = fd;
  return {};
}

Error boundAddress(UDPSocket sock, UDPAddr* bound) {
  sockaddr_in sa{};
  socklen_t size = sizeof sa;
  if (getsockname(static_cast<int>(sock.handle), reinterpret_cast<sockaddr*>(&sa), &size) < 0) {
    return syscallError("getsockname", errno);
  }
  IPv4 ip;
  std::memcpy(ip.data(), &sa.sin_addr, 4);
  *bound = UDPAddr{ip, ntohs(sa.sin_port)};
  return {};
}

Error sendDatagram(UDPSocket sock, std::span<const uint8_t> data, const UDPAddr& to) {
  sockaddr_in sa = toSockaddrIn(to);
  while (sendto(static_cast<int>(sock.handle), data.data(), data.size(), 0,
                reinterpret_cast<sockaddr*>(&sa), sizeof sa) < 0) {
    // A signal can interrupt the call before anything is sent; the same datagram is then tried
    // again.
    if (errno != EINTR) return syscallError("sendto", errno);
  }
  return {};
}

void closeSocket(UDPSocket sock) { close(static_cast<int>(sock.handle)); }
