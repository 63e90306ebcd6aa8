#include <winsock2.h>
#include <ws2tcpip.h>
// iphlpapi.h needs the socket headers first.
#include <iphlpapi.h>

#include <cstring>
#include <string>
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

using GetAdaptersAddressesCall = ULONG(WINAPI*)(ULONG, ULONG, void*, IP_ADAPTER_ADDRESSES*, ULONG*);

// IPHLPAPI and the DLLs it brings cost more to load than the rest of a run,
// and only -iface needs it: it is loaded then, from the system folder.
// Returns null with the reason in GetLastError().
GetAdaptersAddressesCall loadGetAdaptersAddresses() {
  wchar_t folder[MAX_PATH];
  UINT length = GetSystemDirectoryW(folder, MAX_PATH);
  if (length >= MAX_PATH) SetLastError(ERROR_INSUFFICIENT_BUFFER);
  if (length == 0 || length >= MAX_PATH) return nullptr;
  std::wstring path = std::wstring(folder, length) + L"\\iphlpapi.dll";
  HMODULE library = LoadLibraryW(path.c_str());
  FARPROC found = library ? GetProcAddress(library, "GetAdaptersAddresses") : nullptr;
  return reinterpret_cast<GetAdaptersAddressesCall>(reinterpret_cast<void*>(found));
}

}  // namespace

Error interfaceAddrs(std::string_view name, std::vector<InterfaceAddr>* addrs) {
  GetAdaptersAddressesCall getAdaptersAddresses = loadGetAdaptersAddresses();
  if (!getAdaptersAddresses) {
    return syscallError("getadaptersaddresses", static_cast<int>(GetLastError()));
  }
  const ULONG flags = GAA_FLAG_SKIP_MULTICAST | GAA_FLAG_SKIP_DNS_SERVER;
  // Microsoft's advice: start with 15 KB, enough for most machines' tables,
  // so that one call usually does, since each one walks the whole table.
  ULONG size = 15000;
  std::vector<unsigned char> buffer;
  ULONG status;
  do {  // the table may grow between the calls
    buffer.resize(size);
    status = getAdaptersAddresses(AF_UNSPEC, flags, nullptr,
                                  reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data()), &size);
  } while (status == ERROR_BUFFER_OVERFLOW);
  if (status == ERROR_NO_DATA) return Error{kNoSuchInterface};
  if (status != NO_ERROR) return syscallError("getadaptersaddresses", static_cast<int>(status));

  for (auto* adapter = reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data()); adapter;
       adapter = adapter->Next) {
    if (toUTF8(adapter->FriendlyName) != name) continue;
    std::vector<InterfaceAddr> read;
    for (auto* a = adapter->FirstUnicastAddress; a; a = a->Next) {
      IP ip;
      if (toIP(a->Address, &ip)) read.push_back({ip, true});
    }
    for (auto* a = adapter->FirstAnycastAddress; a; a = a->Next) {
      IP ip;
      if (toIP(a->Address, &ip)) read.push_back({ip, false});
    }
    *addrs = std::move(read);
    return {};
  }
  return Error{kNoSuchInterface};
}
