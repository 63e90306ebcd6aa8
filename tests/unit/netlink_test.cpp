/*
 * Tests the netlink address reader on datagrams built in memory, so no socket or kernel is
 * involved. The helpers stack up as the wire format does: append writes numbers, addrBody makes a
 * body out of attributes, and message puts the header before it. The tests then pass the bytes to
 * readAddressDump and look at the AddressDump it fills. Two kinds of failure are kept apart: a
 * returned Error for a datagram that cannot be read, and the dump's own error field for a code the
 * kernel sent.
 */
#include "netlink.h"

#include <gtest/gtest.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>

#include <cstring>

namespace {

using Bytes = std::vector<uint8_t>;

// The sequence number the reader is told to expect. Messages carry it unless a test gives another,
// and those with another are passed over.
constexpr uint32_t kSeq = 7;
// The wire's numbers, as the kernel's own headers give them: the reader
// writes them out itself.
constexpr uint16_t kError = NLMSG_ERROR, kDone = NLMSG_DONE, kOverrun = NLMSG_OVERRUN;
constexpr uint16_t kNewAddr = RTM_NEWADDR, kNewLink = RTM_NEWLINK;
constexpr uint16_t kMulti = NLM_F_MULTI, kInterrupted = NLM_F_DUMP_INTR;
constexpr uint16_t kAddress = IFA_ADDRESS, kLocal = IFA_LOCAL, kLabel = IFA_LABEL;
constexpr uint16_t kCacheInfo = IFA_CACHEINFO;
constexpr uint8_t kInet = AF_INET, kInet6 = AF_INET6;

// Adds the value's bytes in the machine's own order, which is the order netlink uses for its
// headers.
template <typename T>
void append(Bytes& bytes, T value) {
  uint8_t raw[sizeof value];
  std::memcpy(raw, &value, sizeof value);
  bytes.insert(bytes.end(), raw, raw + sizeof value);
}

// Rounds the size up to a multiple of 4 with zero bytes: 9 becomes 12, and 12 stays 12.
void pad(Bytes& bytes) { bytes.resize((bytes.size() + 3) & ~size_t{3}); }

struct Attr {
  uint16_t type;
  Bytes value;
};

// The value includes the terminating NUL, as the kernel sends strings, so "eth0" takes 5 bytes.
Attr text(uint16_t type, const char* s) { return {type, Bytes(s, s + std::strlen(s) + 1)}; }

// An address message's body, its attributes padded as the kernel pads them.
Bytes addrBody(uint8_t family, uint8_t prefix, uint32_t index, const std::vector<Attr>& attrs) {
  // Four single bytes and the 32-bit index make the 8-byte fixed part; the attributes start right
  // after it.
  Bytes body{family, prefix, 0x80, 0};
  append(body, index);
  for (const Attr& attr : attrs) {
    // The length counts the 4-byte attribute header and the value but not the padding: the label
    // "eth0" has length 9 and takes up 12 bytes.
    append(body, static_cast<uint16_t>(4 + attr.value.size()));
    append(body, attr.type);
    body.insert(body.end(), attr.value.begin(), attr.value.end());
    pad(body);
  }
  return body;
}

// One message, as the kernel writes it, appended to the datagram.
void message(Bytes& datagram, uint16_t type, const Bytes& body, uint32_t seq = kSeq,
             uint16_t flags = kMulti) {
  // The header is 16 bytes: this length, the type, the flags, the sequence number and the port. As
  // with attributes, padding after the body is not counted.
  append(datagram, static_cast<uint32_t>(16 + body.size()));
  append(datagram, type);
  append(datagram, flags);
  append(datagram, seq);
  append(datagram, uint32_t{4242});
  datagram.insert(datagram.end(), body.begin(), body.end());
  pad(datagram);
}

// The body of an error or end message, cut down to its leading 32-bit code. The kernel gives
// errors as negative numbers.
Bytes code(int32_t value) {
  Bytes body;
  append(body, value);
  return body;
}

// The same address twice: as raw bytes to put in an attribute, and as the IP expected back.
const Bytes kV6{0x20, 0x01, 0x0d, 0xb8, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
const IP kV6IP{0x20, 0x01, 0x0d, 0xb8, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};

Error read(const Bytes& datagram, AddressDump* dump) {
  return readAddressDump(datagram, kSeq, dump);
}

}  // namespace

TEST(AddressDumpRequest, AsksForEveryAddressOfEveryFamily) {
  // length 24, RTM_GETADDR, NLM_F_REQUEST | NLM_F_DUMP, the number, port 0,
  // then family AF_UNSPEC and nothing else asked.
  Bytes expected;
  append(expected, uint32_t{24});
  append(expected, uint16_t{22});
  append(expected, uint16_t{0x301});
  // The number, the port, and two zero words for the 8-byte address body, whose first byte is the
  // family. With the 8 bytes before them they make up the 24.
  for (uint32_t word : {0x01020304u, 0u, 0u, 0u}) append(expected, word);
  std::array<uint8_t, 24> request = addressDumpRequest(0x01020304);
  EXPECT_EQ(Bytes(request.begin(), request.end()), expected);
}

TEST(ReadAddressDump, ListsEveryAddressInTheKernelsOrderOverSeveralDatagrams) {
  Bytes first, second, last;
  message(first, kNewAddr,
          addrBody(kInet, 24, 3,
                   {{kAddress, {10, 0, 0, 1}}, {kLocal, {10, 0, 0, 1}}, text(kLabel, "eth0")}));
  // A point-to-point link: the local address, not the peer's.
  message(first, kNewAddr,
          addrBody(kInet, 32, 4,
                   {{kAddress, {10, 8, 0, 2}},
                    {kLocal, {10, 8, 0, 1}},
                    text(kLabel, "tun0:vpn"),
                    {kCacheInfo, Bytes(16, 0xAB)}}));
  // Another request's, and one that lists no address, are no address.
  message(first, kNewAddr, addrBody(kInet, 8, 9, {{kLocal, {10, 9, 9, 9}}}), kSeq + 1);
  message(first, kNewLink, addrBody(kInet, 8, 9, {{kLocal, {10, 9, 9, 9}}}));
  message(second, kNewAddr, addrBody(kInet, 16, 5, {text(kLabel, "eth1")}));
  message(second, kNewAddr, addrBody(kInet6, 64, 3, {{kAddress, kV6}}));
  // A family of neither kind is skipped, whatever its address is like.
  message(second, kNewAddr, addrBody(17, 0, 3, {{kAddress, {1, 2, 3}}}));
  message(last, kDone, code(0));

  // One dump goes through the three reads, so addresses must add up from call to call, and `done`
  // must stay false until the end message arrives.
  AddressDump dump;
  ASSERT_FALSE(read(first, &dump));
  EXPECT_FALSE(dump.done);
  ASSERT_FALSE(read(second, &dump));
  EXPECT_FALSE(dump.done);
  ASSERT_FALSE(read(last, &dump));
  EXPECT_TRUE(dump.done);
  EXPECT_FALSE(dump.interrupted);
  EXPECT_EQ(dump.error, 0);
  // Seven messages come before the end, and three of them yield an address. This must be an
  // ASSERT, since a longer list would run the loop below past the end of `expected`.
  ASSERT_EQ(dump.addrs.size(), 3u);
  // IPv4 addresses come back in their IPv6-mapped form, and an address without a label attribute
  // has an empty label. Index 3 appears twice because one interface can have addresses of both
  // families.
  const struct {
    uint32_t index;
    IP ip;
    const char* label;
  } expected[] = {
      {3, mappedIP({10, 0, 0, 1}), "eth0"},
      {4, mappedIP({10, 8, 0, 1}), "tun0:vpn"},
      {3, kV6IP, ""},
  };
  for (size_t i = 0; i < dump.addrs.size(); ++i) {
    EXPECT_EQ(dump.addrs[i].index, expected[i].index) << i;
    EXPECT_EQ(dump.addrs[i].ip, expected[i].ip) << i;
    EXPECT_EQ(dump.addrs[i].label, expected[i].label) << i;
  }
}

TEST(ReadAddressDump, EndsAtTheKernelsErrorOrEnd) {
  const IP ip = mappedIP({10, 0, 0, 1});
  // The sign is turned round on the way: code -4 is reported as error 4. An end without a body
  // counts as success.
  const struct {
    uint16_t type;
    Bytes body;
    int error;
  } cases[] = {
      {kError, code(-1), 1},  // NLMSG_ERROR, the request refused (EPERM)
      {kError, code(0), 0},   // and an acknowledgement
      {kDone, code(-4), 4},   // the dump ended by a failure (EINTR)
      {kDone, {}, 0},         // older kernels' end, with no code
  };
  for (const auto& c : cases) {
    Bytes datagram;
    message(datagram, kNewAddr, addrBody(kInet, 24, 3, {{kLocal, {10, 0, 0, 1}}}));
    message(datagram, c.type, c.body);
    // Nothing after the end is read.
    message(datagram, kNewAddr, addrBody(kInet, 24, 3, {{kLocal, {10, 0, 0, 2}}}));
    AddressDump dump;
    // Even a refusal by the kernel is a successful read: the failure is found in `dump.error`, and
    // the address listed before it is kept.
    ASSERT_FALSE(read(datagram, &dump)) << c.type;
    EXPECT_TRUE(dump.done) << c.type;
    EXPECT_EQ(dump.error, c.error) << c.type;
    ASSERT_EQ(dump.addrs.size(), 1u) << c.type;
    EXPECT_EQ(dump.addrs[0].ip, ip) << c.type;
  }
}

TEST(ReadAddressDump, TellsOfATableThatChangedWhileItWasRead) {
  Bytes datagram;
  // The flag is set on the address message and not on the end message, so the reader has to
  // remember it once seen.
  message(datagram, kNewAddr, addrBody(kInet, 24, 3, {{kLocal, {10, 0, 0, 1}}}), kSeq,
          kMulti | kInterrupted);
  message(datagram, kDone, code(0));
  AddressDump dump;
  ASSERT_FALSE(read(datagram, &dump));
  EXPECT_TRUE(dump.interrupted);
  EXPECT_TRUE(dump.done);
}

// Each case spoils one thing in a message that otherwise reads well. The unchanged message is read
// at the end, which shows that the refusals come from the changes.
TEST(ReadAddressDump, RefusesEveryLengthThatDoesNotHold) {
  Bytes good;
  message(good, kNewAddr, addrBody(kInet, 24, 3, {{kLocal, {10, 0, 0, 1}}, text(kLabel, "eth0")}));
  const uint32_t goodLength = static_cast<uint32_t>(good.size());
  // Overwrites the message length, the first field of the header, and leaves the bytes themselves
  // as they are.
  auto withLength = [&](uint32_t length) {
    Bytes datagram = good;
    std::memcpy(datagram.data(), &length, 4);
    return datagram;
  };
  // The body's first attribute (at offset 24), or its label (at 32), with
  // another length.
  auto withAttrLength = [&](uint16_t length, size_t at = 24) {
    Bytes datagram = good;
    // The first attribute follows 16 bytes of header and 8 of fixed body, at 24. It takes 8 bytes
    // itself, which puts the label at 32.
    std::memcpy(datagram.data() + at, &length, 2);
    return datagram;
  };
  Bytes trailing = good;
  // Eight bytes are too few for another 16-byte header, and are more than padding could account
  // for.
  trailing.insert(trailing.end(), 8, 0);
  // A message that ends 2 bytes into its first attribute's header.
  Bytes attrCut = withLength(26);
  // The length field and the real size are both 26, so the message itself fits its datagram and
  // the fault lies in the attribute: 16 + 8 + 2.
  attrCut.resize(26);
  Bytes overrun, shortBody, shortError, hugeError, wrongSize, wrongPeer;
  message(overrun, kOverrun, {});
  // The body has 4 bytes where the fixed fields need 8.
  message(shortBody, kNewAddr, {kInet, 24, 0, 0});
  message(shortError, kError, {0, 0});
  // Linux keeps its error numbers at 4095 or below.
  message(hugeError, kError, code(-5000));
  message(wrongSize, kNewAddr, addrBody(kInet, 24, 3, {{kLocal, {10, 0, 0, 1, 0}}}));
  // The local address is sound and would be the one listed, yet the bad peer address still makes
  // the message malformed.
  message(wrongPeer, kNewAddr, addrBody(kInet, 24, 3, {{kLocal, {10, 0, 0, 1}}, {kAddress, {1}}}));
  const struct {
    const char* what;
    Bytes datagram;
  } cases[] = {
      {"an empty datagram", {}},
      {"a message of length 0", withLength(0)},
      {"a length shorter than the header", withLength(15)},
      {"a length past the datagram's end", withLength(goodLength + 4)},
      {"a header cut short", Bytes(good.begin(), good.begin() + 12)},
      {"a message cut short", Bytes(good.begin(), good.end() - 4)},
      {"bytes after the last message", trailing},
      {"an attribute of length 0", withAttrLength(0)},
      {"an attribute shorter than its header", withAttrLength(3)},
      {"an attribute past its message's end", withAttrLength(64, 32)},
      {"an attribute cut short", attrCut},
      {"an address body shorter than its fields", shortBody},
      {"an address of the wrong size", wrongSize},
      {"a peer address of the wrong size", wrongPeer},
      {"an error message without its code", shortError},
      {"an error code no system has", hugeError},
      {"lost messages", overrun},
  };
  for (const auto& c : cases) {
    AddressDump dump;
    Error err = read(c.datagram, &dump);
    EXPECT_TRUE(err) << c.what;
    // A refused datagram must not mark the dump as done, or a caller could take a partial list for
    // a whole one.
    EXPECT_FALSE(dump.done) << c.what;
  }
  AddressDump dump;
  EXPECT_FALSE(read(good, &dump));
  EXPECT_EQ(read(withLength(0), &dump).text, "netlink: malformed message");
  EXPECT_EQ(read(overrun, &dump).text, "netlink: messages lost");
}

TEST(ReadAddressDump, ReadsNoFurtherThanTheDatagram) {
  // The datagram is a view into a longer buffer whose next bytes would make
  // a second message: it is not read.
  Bytes buffer;
  message(buffer, kNewAddr, addrBody(kInet, 24, 3, {{kLocal, {10, 0, 0, 1}}}));
  // The first message takes 32 bytes, so the span passed below ends exactly where the second
  // begins.
  const size_t first = buffer.size();
  message(buffer, kNewAddr, addrBody(kInet, 24, 3, {{kLocal, {10, 0, 0, 2}}}));
  AddressDump dump;
  ASSERT_FALSE(readAddressDump(std::span(buffer.data(), first), kSeq, &dump));
  ASSERT_EQ(dump.addrs.size(), 1u);
  EXPECT_EQ(dump.addrs[0].ip, mappedIP({10, 0, 0, 1}));
  // Nor a label past its attribute, when the kernel's NUL is missing.
  Bytes unterminated;
  // The label's attribute length is 8, which leaves 4 bytes of value and no NUL. The length has to
  // bound the string, not a search for its end.
  message(unterminated, kNewAddr,
          addrBody(kInet, 24, 3, {{kLocal, {10, 0, 0, 1}}, {kLabel, {'e', 't', 'h', '0'}}}));
  AddressDump labelled;
  ASSERT_FALSE(read(unterminated, &labelled));
  ASSERT_EQ(labelled.addrs.size(), 1u);
  EXPECT_EQ(labelled.addrs[0].label, "eth0");
}
