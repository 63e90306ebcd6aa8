#include "netlink.h"

#include <cstring>
#include <string_view>

namespace {

// The wire format, each number in the machine's byte order. A message is a
// header (length, type, flags, sequence number, port) and a body, padded to
// 4 bytes; an address message's body is its family, prefix length, flags,
// scope and interface index, then attributes (length, type, value), each
// padded to 4 bytes too.
constexpr size_t kHeaderSize = 16;
constexpr uint16_t kErrorMessage = 2, kDoneMessage = 3, kOverrunMessage = 4;
constexpr uint16_t kNewAddrMessage = 20, kGetAddrMessage = 22;
constexpr uint16_t kRequest = 0x1, kDumpInterrupted = 0x10, kDump = 0x300;
constexpr size_t kAddrBodySize = 8;
constexpr uint8_t kInet = 2, kInet6 = 10;
constexpr uint16_t kAddressAttr = 1, kLocalAttr = 2, kLabelAttr = 3;
constexpr size_t kAttrHeaderSize = 4;
// The largest error code of Linux's.
constexpr int64_t kMaxErrno = 4095;

// A function, not a constant: a constant Error would be built at start-up and
// destroyed at exit, in every run.
Error malformed() { return Error{"netlink: malformed message"}; }

size_t padded(size_t size) { return (size + 3) & ~size_t{3}; }

template <typename T>
T readAt(std::span<const uint8_t> bytes, size_t offset) {
  T value;
  std::memcpy(&value, bytes.data() + offset, sizeof value);
  return value;
}

template <typename T>
void writeAt(std::span<uint8_t> bytes, size_t offset, T value) {
  std::memcpy(bytes.data() + offset, &value, sizeof value);
}

// An address message; one of a family other than IPv4 and IPv6, or with no
// address, lists nothing.
Error readAddr(std::span<const uint8_t> body, AddressDump* dump) {
  if (body.size() < kAddrBodySize) return malformed();
  const uint8_t family = body[0];
  const size_t size = family == kInet ? 4 : family == kInet6 ? 16 : 0;
  // The local address; a point-to-point link's peer is IFA_ADDRESS then.
  std::span<const uint8_t> address, local;
  std::string_view label;
  for (size_t at = kAddrBodySize; at < body.size();) {
    if (body.size() - at < kAttrHeaderSize) return malformed();
    const uint16_t length = readAt<uint16_t>(body, at);
    if (length < kAttrHeaderSize || length > body.size() - at) return malformed();
    std::span<const uint8_t> value = body.subspan(at + kAttrHeaderSize, length - kAttrHeaderSize);
    const uint16_t type = readAt<uint16_t>(body, at + 2);
    at += padded(length);
    switch (type) {
      case kAddressAttr:
        address = value;
        break;
      case kLocalAttr:
        local = value;
        break;
      case kLabelAttr:
        // A text ending with a NUL, which the kernel always writes.
        label = {reinterpret_cast<const char*>(value.data()),
                 strnlen(reinterpret_cast<const char*>(value.data()), value.size())};
        break;
    }
  }
  if (size == 0) return {};
  std::span<const uint8_t> ip = local.data() ? local : address;
  if (!ip.data()) return {};
  if (ip.size() != size || (address.data() && address.size() != size)) return malformed();
  KernelAddr addr{readAt<uint32_t>(body, 4), {}, std::string(label)};
  if (family == kInet) {
    addr.ip = mappedIP({ip[0], ip[1], ip[2], ip[3]});
  } else {
    std::memcpy(addr.ip.data(), ip.data(), 16);
  }
  dump->addrs.push_back(std::move(addr));
  return {};
}

// The end of the answer: its error code, negated, or 0.
Error readEnd(std::span<const uint8_t> body, bool required, AddressDump* dump) {
  int64_t code = 0;
  if (body.size() >= 4) {
    code = -int64_t{readAt<int32_t>(body, 0)};
  } else if (required) {
    return malformed();
  }
  if (code < 0 || code > kMaxErrno) return malformed();
  dump->error = static_cast<int>(code);
  dump->done = true;
  return {};
}

}  // namespace

std::array<uint8_t, 24> addressDumpRequest(uint32_t seq) {
  std::array<uint8_t, 24> request{};  // a body of zeros: any family
  writeAt<uint32_t>(request, 0, request.size());
  writeAt<uint16_t>(request, 4, kGetAddrMessage);
  writeAt<uint16_t>(request, 6, kRequest | kDump);
  writeAt<uint32_t>(request, 8, seq);
  return request;
}

Error readAddressDump(std::span<const uint8_t> datagram, uint32_t seq, AddressDump* dump) {
  if (datagram.empty()) return malformed();
  for (size_t at = 0; at < datagram.size() && !dump->done;) {
    if (datagram.size() - at < kHeaderSize) return malformed();
    const uint32_t length = readAt<uint32_t>(datagram, at);
    if (length < kHeaderSize || length > datagram.size() - at) return malformed();
    std::span<const uint8_t> body = datagram.subspan(at + kHeaderSize, length - kHeaderSize);
    const uint16_t type = readAt<uint16_t>(datagram, at + 4);
    const uint16_t flags = readAt<uint16_t>(datagram, at + 6);
    const uint32_t number = readAt<uint32_t>(datagram, at + 8);
    at += padded(length);
    if (number != seq) continue;
    if (flags & kDumpInterrupted) dump->interrupted = true;
    Error err;
    switch (type) {
      case kNewAddrMessage:
        err = readAddr(body, dump);
        break;
      case kDoneMessage:
        err = readEnd(body, false, dump);
        break;
      case kErrorMessage:
        err = readEnd(body, true, dump);
        break;
      case kOverrunMessage:
        err = Error{"netlink: messages lost"};
        break;
    }
    if (err) return err;
  }
  return {};
}
