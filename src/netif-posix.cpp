#include <errno.h>
#include <net/if.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstring>
#include <new>

#include "netif.h"
#include "netlink.h"
#include "os_error.h"

namespace {

// rtnetlink's protocol number and socket address, which a C library's
// headers need not give.
constexpr int kRoute = 0;
struct NetlinkAddress {
  sa_family_t family = AF_NETLINK;
  uint16_t pad = 0;
  uint32_t port = 0;  // 0: the kernel
  uint32_t groups = 0;
};
// Reads of a table that changed while it was read, before the last is taken.
constexpr uint32_t kReads = 3;

// The index of the interface with the name. No interface's name is as long
// as the room for it, where the kernel would cut a longer one.
Error interfaceIndex(int fd, std::string_view name, uint32_t* index) {
  if (name.size() >= IFNAMSIZ) return Error{kNoSuchInterface};
  ifreq request{};
  std::memcpy(request.ifr_name, name.data(), name.size());
  // The system call itself: on 32-bit machines the C library's ioctl()
  // carries tables to convert the time structures of other requests.
  if (syscall(SYS_ioctl, fd, SIOCGIFINDEX, &request) < 0) {
    return errno == ENODEV ? Error{kNoSuchInterface} : syscallError("ioctl", errno);
  }
  *index = static_cast<uint32_t>(request.ifr_ifindex);
  return {};
}

Error readDump(int fd, uint32_t seq, AddressDump* dump) {
  const std::array<uint8_t, 24> request = addressDumpRequest(seq);
  NetlinkAddress kernel;
  while (sendto(fd, request.data(), request.size(), 0, reinterpret_cast<sockaddr*>(&kernel),
                sizeof kernel) < 0) {
    if (errno != EINTR) return syscallError("sendto", errno);
  }
  // Allocated once for the run, and left as it comes: not on the stack,
  // whose pages would each be touched as it grows, nor in zeroed data, which
  // would put the variables after it on pages of their own. Of its pages,
  // only those the kernel writes are touched.
  static auto* buffer = static_cast<uint8_t*>(::operator new(kLargestDumpDatagram));
  while (!dump->done) {
    // With MSG_TRUNC, the size of a datagram larger than the buffer. (Not
    // recvmsg(), which on 32-bit machines carries the C library's code to
    // convert the timestamps that another socket could be sent.)
    NetlinkAddress from;
    socklen_t fromSize = sizeof from;
    ssize_t n = recvfrom(fd, buffer, kLargestDumpDatagram, MSG_TRUNC,
                         reinterpret_cast<sockaddr*>(&from), &fromSize);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return syscallError("recvfrom", errno);
    if (static_cast<size_t>(n) > kLargestDumpDatagram) return syscallError("recvfrom", EMSGSIZE);
    if (from.port != 0) continue;  // not the kernel's
    std::span<const uint8_t> datagram(buffer, static_cast<size_t>(n));
    if (Error err = readAddressDump(datagram, seq, dump)) return err;
  }
  if (dump->error) return syscallError("netlink", dump->error);
  return {};
}

// Every address of every interface, read again while it changes under the
// reading.
Error addressTable(int fd, std::vector<KernelAddr>* table) {
  AddressDump dump;
  for (uint32_t seq = 1;; ++seq) {
    dump = AddressDump{};
    if (Error err = readDump(fd, seq, &dump)) return err;
    if (!dump.interrupted || seq == kReads) break;
  }
  *table = std::move(dump.addrs);
  return {};
}

// An alias ("eth0:1") names the IPv4 addresses that bear it as their label;
// any other name an interface, whose addresses are all those of its index.
// No interface's name has a colon, and the kernel would look up "eth0:1" as
// "eth0".
Error addrsNamed(int fd, std::string_view name, std::vector<InterfaceAddr>* addrs) {
  const bool alias = name.find(':') != std::string_view::npos;
  uint32_t index = 0;
  if (!alias) {
    if (Error err = interfaceIndex(fd, name, &index)) return err;
  }
  std::vector<KernelAddr> table;
  if (Error err = addressTable(fd, &table)) return err;
  for (const KernelAddr& addr : table) {
    if (alias ? addr.label == name : addr.index == index) addrs->push_back({addr.ip, true});
  }
  if (alias && addrs->empty()) return Error{kNoSuchInterface};
  return {};
}

}  // namespace

Error interfaceAddrs(std::string_view name, std::vector<InterfaceAddr>* addrs) {
  int fd = socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, kRoute);
  if (fd < 0) return syscallError("socket", errno);
  std::vector<InterfaceAddr> read;
  Error err = addrsNamed(fd, name, &read);
  close(fd);
  if (err) return err;
  *addrs = std::move(read);
  return {};
}
