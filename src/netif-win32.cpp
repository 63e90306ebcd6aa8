#include <winsock2.h>
#include <ws2tcpip.h>
// iphlpapi.h needs the socket headers first.
#include <iphlpapi.h>

#include <cstring>
#include <vector>

#include "netif.h"
#include "os_error.h"
#include "utf16-win32.h"

namespace {

bool toIP(const SOCKET_ADDRESS& address, IP* ip) {
  const sockaddr* sa = address.lpSockaddr;
  if (sa->sa_family == AF_INET) {
    IPv4 v4;
    std::memcpy(v4.data(), &reinterpret_cast<const sockaddr_in*>(sa)->sin_addr, 4);
    *ip = mappedIP(v4);
    return true;
  }
  if (sa->sa_family == AF_INET6) {
    std::memcpy(ip->data(), &reinterpret_cast<const sockaddr_in6*>(sa)->sin6_addr, 16);
    return true;
  }
  return false;
}

}  // namespace

Error interfaceAddrs(std::string_view name, std::vector<InterfaceAddr>* addrs) {
  const ULONG flags = GAA_FLAG_SKIP_MULTICAST | GAA_FLAG_SKIP_DNS_SERVER;
  ULONG size = 15000;
  std::vector<unsigned char> buffer;
  ULONG status;
  do {  // the table may grow between the calls
    buffer.resize(size);
    status = GetAdaptersAddresses(AF_UNSPEC, flags, nullptr,
                                  reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data()), &size);
  } while (status == ERROR_BUFFER_OVERFLOW);
  if (status == ERROR_NO_DATA) return Error{"no such network interface"};
  if (status != NO_ERROR) return syscallError("getadaptersaddresses", static_cast<int>(status));

  for (auto* adapter = reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data()); adapter;
       adapter = adapter->Next) {
    if (toUtf8(adapter->FriendlyName) != name) continue;
    for (auto* a = adapter->FirstUnicastAddress; a; a = a->Next) {
      IP ip;
      if (toIP(a->Address, &ip)) addrs->push_back({ip, true});
    }
    for (auto* a = adapter->FirstAnycastAddress; a; a = a->Next) {
      IP ip;
      if (toIP(a->Address, &ip)) addrs->push_back({ip, false});
    }
    return {};
  }
  return Error{"no such network interface"};
}
