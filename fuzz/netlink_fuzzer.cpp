// The reader of the kernel's address table takes exactly the datagrams that
// the kernel's own macros walk whole, and reads from them what those macros
// find, never a byte past the datagram.
//
// The reference shares no code with readAddressDump: messages and their
// attributes are walked by Linux's NLMSG_OK, NLMSG_NEXT, RTA_OK and RTA_NEXT,
// over the kernel's structures.
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>

#include <cstdint>
#include <cstring>
#include <optional>
#include <vector>

#include "check.h"
#include "netlink.h"

// The kernel's macros compare its unsigned lengths with a signed count.
#pragma clang diagnostic ignored "-Wsign-compare"

namespace {

constexpr uint32_t kSeq = 1;

// What the reader must give for the datagram, or nothing if it must fail.
std::optional<AddressDump> reference(const uint8_t* data, size_t size) {
  if (size == 0) return std::nullopt;
  AddressDump dump;
  int left = static_cast<int>(size);
  for (auto* h = reinterpret_cast<const nlmsghdr*>(data); left > 0 && !dump.done;
       h = NLMSG_NEXT(h, left)) {
    if (!NLMSG_OK(h, left)) return std::nullopt;
    if (h->nlmsg_seq != kSeq) continue;
    if (h->nlmsg_flags & NLM_F_DUMP_INTR) dump.interrupted = true;
    const size_t payload = h->nlmsg_len - NLMSG_HDRLEN;
    if (h->nlmsg_type == NLMSG_DONE || h->nlmsg_type == NLMSG_ERROR) {
      int code = 0;
      if (payload >= sizeof code) {
        std::memcpy(&code, NLMSG_DATA(h), sizeof code);
      } else if (h->nlmsg_type == NLMSG_ERROR) {
        return std::nullopt;
      }
      if (code > 0 || code < -4095) return std::nullopt;
      dump.error = -code;
      dump.done = true;
    } else if (h->nlmsg_type == NLMSG_OVERRUN) {
      return std::nullopt;
    } else if (h->nlmsg_type == RTM_NEWADDR) {
      if (payload < sizeof(ifaddrmsg)) return std::nullopt;
      auto* ifa = static_cast<const ifaddrmsg*>(NLMSG_DATA(h));
      const rtattr *address = nullptr, *local = nullptr;
      std::string label;
      int attrs = static_cast<int>(payload - sizeof(ifaddrmsg));
      for (auto* rta = IFA_RTA(ifa); attrs > 0; rta = RTA_NEXT(rta, attrs)) {
        if (!RTA_OK(rta, attrs)) return std::nullopt;
        const char* value = static_cast<const char*>(RTA_DATA(rta));
        if (rta->rta_type == IFA_ADDRESS) address = rta;
        if (rta->rta_type == IFA_LOCAL) local = rta;
        if (rta->rta_type == IFA_LABEL) label.assign(value, strnlen(value, RTA_PAYLOAD(rta)));
      }
      const size_t ipSize = ifa->ifa_family == AF_INET ? 4 : ifa->ifa_family == AF_INET6 ? 16 : 0;
      const rtattr* ip = local ? local : address;
      if (ipSize == 0 || !ip) continue;
      if (RTA_PAYLOAD(ip) != ipSize || (address && RTA_PAYLOAD(address) != ipSize)) {
        return std::nullopt;
      }
      KernelAddr addr{ifa->ifa_index, {}, ifa->ifa_prefixlen, label};
      if (ipSize == 4) {
        addr.ip[10] = addr.ip[11] = 0xFF;
      }
      std::memcpy(addr.ip.data() + 16 - ipSize, RTA_DATA(ip), ipSize);
      dump.addrs.push_back(addr);
    }
  }
  return dump;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 65536) return 0;
  // The kernel's structures are read where they lie: in a buffer aligned
  // for them, as a datagram is. The reader gets a copy of exactly the
  // input's size, so that a read past it is caught.
  std::vector<uint32_t> aligned((size + 3) / 4);
  if (size) std::memcpy(aligned.data(), data, size);
  std::optional<AddressDump> expected = reference(reinterpret_cast<uint8_t*>(aligned.data()), size);

  std::vector<uint8_t> datagram(data, data + size);
  AddressDump dump;
  Error err = readAddressDump(datagram, kSeq, &dump);
  CHECK(!err == expected.has_value());
  if (!expected) return 0;
  CHECK(dump.done == expected->done && dump.error == expected->error);
  CHECK(dump.interrupted == expected->interrupted);
  CHECK(dump.addrs.size() == expected->addrs.size());
  for (size_t i = 0; i < dump.addrs.size(); ++i) {
    const KernelAddr &got = dump.addrs[i], &want = expected->addrs[i];
    CHECK(got.index == want.index && got.ip == want.ip);
    CHECK(got.prefixLength == want.prefixLength && got.label == want.label);
  }
  return 0;
}
