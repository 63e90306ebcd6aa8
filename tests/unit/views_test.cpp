// Every reader of text reads its view and nothing past it. Each text here is
// a view into a longer buffer whose next bytes would change the answer if
// they were read; the tests are built with _GLIBCXX_ASSERTIONS, so that an
// index past a view's end aborts.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <string_view>

#include "format.h"
#include "ip_address.h"
#include "magic_packet.h"
#include "options.h"
#include "unicode.h"

namespace {

// A text and what follows it in its buffer.
struct Cut {
  const char* text;
  const char* next;
};

// The view of the text alone, in a buffer that goes on with the next bytes.
class Buffer {
 public:
  explicit Buffer(Cut cut) : bytes_(std::string(cut.text) + cut.next), size_(strlen(cut.text)) {}
  std::string_view view() const { return std::string_view(bytes_).substr(0, size_); }

 private:
  std::string bytes_;
  size_t size_;
};

}  // namespace

TEST(ReadersOnViews, AnAddressEndsWhereItsViewDoes) {
  const struct {
    Cut cut;
    bool ok;
    IP ip;
  } cases[] = {
      {{"10.0.0.1", "2"}, true, mappedIP({10, 0, 0, 1})},
      {{"::ffff:10.0.0.1", "2"}, true, mappedIP({10, 0, 0, 1})},
      {{"::1", "2"}, true, IP{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}},
      {{"10.0.0.", "1"}, false, {}},
      {{"10.0.0", ".1"}, false, {}},
      {{"1:2:3:4:5:6:7:", "8"}, false, {}},
      {{"::", "%eth0"}, true, IP{}},
  };
  for (const auto& c : cases) {
    Buffer buffer(c.cut);
    IP ip{};
    EXPECT_EQ(parseIP(buffer.view(), &ip), c.ok) << c.cut.text;
    if (c.ok) {
      EXPECT_EQ(ip, c.ip) << c.cut.text;
    }
  }
}

TEST(ReadersOnViews, ANetworkEndsWhereItsViewDoes) {
  const struct {
    Cut cut;
    int bits;  // -1: refused
  } cases[] = {
      {{"10.0.0.0/8", "0"}, 8},  // /80 is too long for IPv4
      {{"10.0.0.0/2", "4"}, 2},
      {{"10.0.0.0/", "8"}, -1},
      {{"10.0.0.0", "/8"}, -1},
  };
  for (const auto& c : cases) {
    Buffer buffer(c.cut);
    CIDR network{};
    bool ok = parseCIDR(buffer.view(), &network);
    EXPECT_EQ(ok ? network.bits : -1, c.bits) << c.cut.text;
  }
}

TEST(ReadersOnViews, AHardwareAddressEndsWhereItsViewDoes) {
  const struct {
    Cut cut;
    bool ok;
  } cases[] = {
      {{"aabbccddeeff", "0"}, true},  // 13 digits are no address
      {{"aa:bb:cc:dd:ee:ff", ":00"}, true}, {{"aabb.ccdd.eeff", ".0011"}, true},
      {{"aa:bb:cc:dd:ee:f", "f"}, false},   {{"aabb.ccdd.eef", "f"}, false},
      {{"aabbccddeef", "f"}, false},
  };
  for (const auto& c : cases) {
    Buffer buffer(c.cut);
    MAC mac{};
    Error err = parseMAC(buffer.view(), &mac);
    EXPECT_EQ(!err, c.ok) << c.cut.text;
    if (c.ok) {
      EXPECT_EQ(mac, (MAC{0xaa, 0xbb, 0xcc, 0xdd, 0xee, 0xff})) << c.cut.text;
    }
  }
}

TEST(ReadersOnViews, AnIntegerEndsWhereItsViewDoes) {
  const struct {
    Cut cut;
    const char* result;  // the value, or the error
  } cases[] = {
      {{"12", "3"}, "12"},          {{"9223372036854775807", "0"}, "9223372036854775807"},
      {{"0x1", "0"}, "1"},          {{"0x", "1"}, "parse error"},
      {{"1_", "0"}, "parse error"}, {{"-", "1"}, "parse error"},
  };
  for (const auto& c : cases) {
    Buffer buffer(c.cut);
    int64_t value = 0;
    Error err = parseInt(buffer.view(), &value);
    EXPECT_EQ(err ? err.text : std::to_string(value), c.result) << c.cut.text;
  }
}

TEST(ReadersOnViews, ACharacterCutByTheViewIsABrokenOne) {
  // The view ends inside U+00A0, a space when it is whole.
  Buffer cut({"a\xc2", "\xa0"});
  Rune rune{};
  EXPECT_FALSE(decodeRune(cut.view().substr(1), &rune));
  EXPECT_EQ(trimSpace(cut.view()), "a\xc2");
  EXPECT_EQ(quote(cut.view()), "\"a\\xc2\"");
}
