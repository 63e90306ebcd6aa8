#include <errno.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

#include "netif.h"
#include "os_error.h"

namespace {

// The IPv4 addresses of every interface, each under its label (the
// interface's name, or an alias such as "eth0:1"), as the kernel lists them.
Error ipv4Table(int fd, std::vector<ifreq>* table) {
  // The table may grow between the calls: it is read again while it fills
  // the buffer.
  std::vector<ifreq> entries;
  for (size_t room = 16;; room *= 2) {
    entries.resize(room);
    ifconf conf{};
    conf.ifc_len = static_cast<int>(room * sizeof(ifreq));
    conf.ifc_req = entries.data();
    if (ioctl(fd, SIOCGIFCONF, &conf) < 0) return syscallError("ioctl", errno);
    size_t read = static_cast<size_t>(conf.ifc_len) / sizeof(ifreq);
    if (read < room) {
      entries.resize(read);
      *table = std::move(entries);
      return {};
    }
  }
}

std::string_view labelOf(const ifreq& entry) {
  return {entry.ifr_name, strnlen(entry.ifr_name, IFNAMSIZ)};
}

// Whether an interface bears the name, with or without addresses. No
// interface's name has a colon, and the kernel would look up "eth0:1" as
// "eth0".
bool isInterface(int fd, std::string_view name) {
  ifreq request{};
  if (name.size() >= IFNAMSIZ || name.find(':') != std::string_view::npos) return false;
  std::memcpy(request.ifr_name, name.data(), name.size());
  return ioctl(fd, SIOCGIFINDEX, &request) == 0;
}

}  // namespace

// Through ioctls, not getifaddrs, which reads netlink and, in musl, trusts
// its lengths: qemu-user gets some wrong for a big-endian program, which
// then never ends. IPv6 addresses are not listed: no caller takes one.
Error interfaceAddrs(std::string_view name, std::vector<InterfaceAddr>* addrs) {
  int fd = socket(AF_INET, SOCK_DGRAM, 0);
  if (fd < 0) return syscallError("socket", errno);
  std::vector<ifreq> table;
  Error err = ipv4Table(fd, &table);
  std::vector<InterfaceAddr> read;
  for (const ifreq& entry : table) {
    if (labelOf(entry) != name) continue;
    IPv4 v4;
    std::memcpy(v4.data(), &reinterpret_cast<const sockaddr_in*>(&entry.ifr_addr)->sin_addr, 4);
    read.push_back({mappedIP(v4), true});
  }
  bool found = !read.empty() || (!err && isInterface(fd, name));
  close(fd);
  if (err) return err;
  if (!found) return Error{kNoSuchInterface};
  *addrs = std::move(read);
  return {};
}
