// The kernel's table of addresses, as Linux's rtnetlink gives it: the
// request for it, and the reading of the answer, which comes in one or more
// datagrams. Every length the answer gives is checked before it is used.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "error.h"
#include "ip_address.h"

// One address as the kernel keeps it.
struct KernelAddr {
  uint32_t index;     // the interface's
  IP ip;              // IPv4 addresses in the IPv4-mapped form
  std::string label;  // IPv4 only: the interface's name, or an alias such as "eth0:1"
};

// What the datagrams read so far said.
struct AddressDump {
  std::vector<KernelAddr> addrs;  // in the kernel's order: IPv4, then IPv6
  bool done = false;              // the answer has ended
  bool interrupted = false;       // the table changed while it was read
  int error = 0;                  // the kernel's error code, if it ended the answer with one
};

// The kernel makes no datagram of a dump larger than this, and expects a
// reader's buffer to hold it.
constexpr size_t kLargestDumpDatagram = 32768;

// The request for every address of every interface, numbered `seq`.
std::array<uint8_t, 24> addressDumpRequest(uint32_t seq);

// Reads one datagram of the answer to request `seq` into the dump, skipping
// messages of other requests; fails on one that is not well formed.
Error readAddressDump(std::span<const uint8_t> datagram, uint32_t seq, AddressDump* dump);
