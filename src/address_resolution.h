// The broadcast target from the -b text, and the source address of a named interface.
#pragma once

#include <string_view>
#include <vector>

#include "error.h"
#include "ip_address.h"
#include "netif.h"

// A single IPv4 address (not checked to be a broadcast address), or the
// directed broadcast address of a CIDR network.
Error resolveBroadcast(std::string_view text, IPv4* target);

// The address with every host bit of an IPv4 prefix of `bits` set.
IPv4 broadcastOfCIDR(IPv4 ip, int bits);

// The first IPv4 address, with a prefix, of the interface named `name`.
Error interfaceIPv4(std::string_view name, IPv4* ip);

// The first address in the list that has a prefix and an IPv4 form.
std::optional<IPv4> firstIPv4(const std::vector<InterfaceAddr>& addrs);
