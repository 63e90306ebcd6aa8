/*
 * Walks the getifaddrs list, which has an entry per address, and gathers the entries bearing the
 * wanted name. The result is built in a local vector, so a failure leaves the caller's untouched.
 */
#include <errno.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstring>

#include "netif.h"
#include "os_error.h"

Error interfaceAddrs(std::string_view name, std::vector<InterfaceAddr>* addrs) {
  ifaddrs* list;
  if (getifaddrs(&list) < 0) return syscallError("getifaddrs", errno);
  // Every interface, with addresses or not, is listed at least once.
  bool found = false;
  std::vector<InterfaceAddr> read;
  for (ifaddrs* entry = list; entry; entry = entry->ifa_next) {
    if (name != entry->ifa_name) continue;
    // Set before the filters below, so an interface without IP addresses yields success and an
    // empty list, not an unknown name.
    found = true;
    if (!entry->ifa_addr) continue;  // no link-layer address: a tun device
    InterfaceAddr addr{{}, entry->ifa_netmask != nullptr};
    if (entry->ifa_addr->sa_family == AF_INET) {
      IPv4 v4;
      std::memcpy(v4.data(), &reinterpret_cast<sockaddr_in*>(entry->ifa_addr)->sin_addr, 4);
      addr.ip = mappedIP(v4);
    } else if (entry->ifa_addr->sa_family == AF_INET6) {
      std::memcpy(addr.ip.data(), &reinterpret_cast<sockaddr_in6*>(entry->ifa_addr)->sin6_addr, 16);
    } else {
      continue;
    }
    read.push_back(addr);
  }
  // The addresses have been copied by now, and both returns below come after the release.
  freeifaddrs(list);
  if (!found) return Error{kNoSuchInterface};
  *addrs = std::move(read);
  return {};
}
