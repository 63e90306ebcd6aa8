// The system's network interfaces.
#pragma once

#include <string_view>
#include <vector>

#include "format.h"
#include "ip_address.h"

struct InterfaceAddr {
  IP ip;
  bool hasPrefix;  // unicast addresses carry their on-link prefix, anycast ones none
};

// Lists the addresses of the first interface named `name`, byte for byte,
// unicast ones first in the system's order. Fails when the interface table
// can't be read or no interface bears the name.
Error interfaceAddrs(std::string_view name, std::vector<InterfaceAddr>* addrs);
