// The system's network interfaces: the kernel's table of addresses on
// Linux, where an IPv4 address may bear an alias of its interface's name
// ("eth0:1"), and GetAdaptersAddresses on Windows, where an interface's name
// is its adapter's friendly name.
#pragma once

#include <string_view>
#include <vector>

#include "error.h"
#include "ip_address.h"

struct InterfaceAddr {
  IP ip;
  // Whether it comes with its on-link prefix: every address on Linux, a
  // unicast address on Windows (its anycast addresses have none).
  bool hasPrefix;
};

// The cause of the error when no interface bears the name, on every system.
inline constexpr const char* kNoSuchInterface = "no such network interface";

// Lists the addresses of the first interface named `name`, byte for byte,
// in the system's order: on Linux its IPv4 addresses, primary first, then
// its IPv6 ones (of an alias, the IPv4 addresses labelled so); on Windows its
// IPv4 and IPv6 unicast ones, then the anycast ones. Fails when the
// interface table can't be read or no interface bears the name.
Error interfaceAddrs(std::string_view name, std::vector<InterfaceAddr>* addrs);
