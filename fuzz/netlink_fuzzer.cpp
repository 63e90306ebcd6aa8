// The reader of the kernel's address table takes exactly the datagrams that
// the kernel's own macros walk whole, and reads from them what those macros
// find, never a byte past the datagram, over as many datagrams as the answer
// has. An input is the datagrams in turn, each after its length (two bytes,
// little-endian, at most the kernel's largest datagram), read until the
// answer ends or the input does.
//
// The reference shares no code with readAddressDump: messages and their
// attributes are walked by Linux's NLMSG_OK, NLMSG_NEXT, RTA_OK and RTA_NEXT,
// over the kernel's structures.
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "check.h"
#include "netlink.h"

// The kernel's macros compare its unsigned lengths with a signed count.
#pragma clang diagnostic ignored "-Wsign-compare"

namespace {

constexpr uint32_t kSeq = 1;

// Reads one datagram into the dump as the reader must, or fails where it
// must.
bool reference(const uint8_t* data, size_t size, AddressDump& dump) {
  if (size == 0) return false;
  int left = static_cast<int>(size);
  for (auto* h = reinterpret_cast<const nlmsghdr*>(data); left > 0 && !dump.done;
       h = NLMSG_NEXT(h, left)) {
    if (!NLMSG_OK(h, left)) return false;
    if (h->nlmsg_seq != kSeq) continue;
    if (h->nlmsg_flags & NLM_F_DUMP_INTR) dump.interrupted = true;
    const size_t payload = h->nlmsg_len - NLMSG_HDRLEN;
    if (h->nlmsg_type == NLMSG_DONE || h->nlmsg_type == NLMSG_ERROR) {
      int code = 0;
      if (payload >= sizeof code) {
        std::memcpy(&code, NLMSG_DATA(h), sizeof code);
      } else if (h->nlmsg_type == NLMSG_ERROR) {
        return false;
      }
      if (code > 0 || code < -4095) return false;
      dump.error = -code;
      dump.done = true;
    } else if (h->nlmsg_type == NLMSG_OVERRUN) {
      return false;
    } else if (h->nlmsg_type == RTM_NEWADDR) {
      if (payload < sizeof(ifaddrmsg)) return false;
      auto* ifa = static_cast<const ifaddrmsg*>(NLMSG_DATA(h));
      const rtattr *address = nullptr, *local = nullptr;
      std::string label;
      int attrs = static_cast<int>(payload - sizeof(ifaddrmsg));
      for (auto* rta = IFA_RTA(ifa); attrs > 0; rta = RTA_NEXT(rta, attrs)) {
        if (!RTA_OK(rta, attrs)) return false;
        const char* value = static_cast<const char*>(RTA_DATA(rta));
        if (rta->rta_type == IFA_ADDRESS) address = rta;
        if (rta->rta_type == IFA_LOCAL) local = rta;
        if (rta->rta_type == IFA_LABEL) label.assign(value, strnlen(value, RTA_PAYLOAD(rta)));
      }
      const size_t ipSize = ifa->ifa_family == AF_INET ? 4 : ifa->ifa_family == AF_INET6 ? 16 : 0;
      const rtattr* ip = local ? local : address;
      if (ipSize == 0 || !ip) continue;
      if (RTA_PAYLOAD(ip) != ipSize || (address && RTA_PAYLOAD(address) != ipSize)) {
        return false;
      }
      KernelAddr addr{ifa->ifa_index, {}, label};
      if (ipSize == 4) {
        addr.ip[10] = addr.ip[11] = 0xFF;
      }
      std::memcpy(addr.ip.data() + 16 - ipSize, RTA_DATA(ip), ipSize);
      dump.addrs.push_back(addr);
    }
  }
  return true;
}

// Each input may hold several of the kernel's largest datagrams, where
// libFuzzer's own limit is 4096 bytes: unless told another.
constexpr size_t kLongestInput = 4 * (2 + kLargestDumpDatagram);

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  for (int i = 1; i < *argc; ++i) {
    if (std::strncmp((*argv)[i], "-max_len=", 9) == 0) return 0;
  }
  static std::vector<char*> args(*argv, *argv + *argc);
  static std::string maxLen = "-max_len=" + std::to_string(kLongestInput);
  args.insert(args.begin() + 1, maxLen.data());
  args.push_back(nullptr);
  *argc += 1;
  *argv = args.data();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > kLongestInput) return 0;
  AddressDump dump, expected;
  while (size >= 2 && !expected.done) {
    size_t length =
        std::min({size_t{data[0]} | size_t{data[1]} << 8, kLargestDumpDatagram, size - 2});
    data += 2;
    size -= 2;
    // The kernel's structures are read where they lie: in a buffer aligned
    // for them, as a datagram is. The reader gets a copy of exactly the
    // datagram's size, so that a read past it is caught.
    std::vector<uint32_t> aligned((length + 3) / 4);
    if (length) std::memcpy(aligned.data(), data, length);
    bool readable = reference(reinterpret_cast<uint8_t*>(aligned.data()), length, expected);
    std::vector<uint8_t> datagram(data, data + length);
    Error err = readAddressDump(datagram, kSeq, &dump);
    CHECK(!err == readable);
    if (!readable) return 0;
    CHECK(dump.done == expected.done && dump.error == expected.error);
    CHECK(dump.interrupted == expected.interrupted);
    CHECK(dump.addrs.size() == expected.addrs.size());
    for (size_t i = 0; i < dump.addrs.size(); ++i) {
      const KernelAddr &got = dump.addrs[i], &want = expected.addrs[i];
      CHECK(got.index == want.index && got.ip == want.ip);
      CHECK(got.label == want.label);
    }
    data += length;
    size -= length;
  }
  return 0;
}
