/*
 * Checks how MAC addresses are parsed and printed and how the magic packet is laid out, using
 * literal inputs. parseMAC answers in two ways: an Error that tests false on success, and the
 * address itself, written through the pointer. A refused text must leave the bytes behind that
 * pointer as they were.
 */
#include "magic_packet.h"

#include <gtest/gtest.h>

#include "format.h"

TEST(ParseMAC, ReadsEverySixByteForm) {
  const MAC mac0123{0x01, 0x23, 0x45, 0x67, 0x89, 0xab};
  const struct {
    const char* text;
    MAC mac;
  } cases[] = {
      {"01:23:45:67:89:ab", mac0123}, {"01-23-45-67-89-AB", mac0123},
      {"0123.4567.89ab", mac0123},    {"0123456789AB", mac0123},
      {"01:23:45:67:89:Ab", mac0123}, {"Ff:fF:aA:Aa:09:90", {0xff, 0xff, 0xaa, 0xaa, 0x09, 0x90}},
  };
  for (const auto& c : cases) {
    // Zeroed bytes differ from the address expected in each case, so a parse that reports success
    // without writing fails the second check.
    MAC mac{};
    EXPECT_FALSE(parseMAC(c.text, &mac)) << c.text;
    EXPECT_EQ(mac, c.mac) << c.text;
  }
  EXPECT_EQ(macString(mac0123), "01:23:45:67:89:ab");
}

TEST(ParseMAC, RefusesOtherTextsAndLeavesTheResult) {
  for (const char* text : {"", "01:23-45:67:89:ab",  // mixed separators
                           "0123.4567:89ab", "1:23:45:67:89:ab", "0123456789a", "0123456789abc",
                           "01:23:45:67:89:ag", "01:23:45:67:89:ab:", "01::23:45:67:89:a",
                           "0123-4567-89ab", "01.23.45.67.89.ab", "0x0123456789a", "01:23:45:67:89",
                           // The first bytes read, then a fault.
                           "01:23:45:67:89:zz", "0123456789zz",
                           // 8- and 20-byte addresses do not fit a magic packet.
                           "01:23:45:67:89:ab:cd:ef", "0123.4567.89ab.cdef", "0123456789abcdef",
                           "00:11:22:33:44:55:66:77:88:99:aa:bb:cc:dd:ee:ff:00:11:22:33"}) {
    // Bytes that no prefix of the texts produces: "01:23:45:67:89:zz" holds five good bytes before
    // its fault, and storing them early would show here.
    const MAC untouched{0xde, 0xad, 0xbe, 0xef, 0, 0};
    MAC mac = untouched;
    // Empty text has nothing to quote, so its message lacks the "address ...: " prefix.
    std::string want =
        *text ? std::string("address ") + text + ": invalid MAC address" : "invalid MAC address";
    EXPECT_EQ(parseMAC(text, &mac).text, want);
    EXPECT_EQ(mac, untouched) << text;
  }
}

TEST(MagicPacket, IsSixFFThenSixteenCopies) {
  MagicPacket packet = buildMagicPacket({0x01, 0x23, 0x45, 0x67, 0x89, 0xab});
  std::string hex;
  // Decimal with a comma after each byte, so 0xab becomes "171,". Comparing whole strings also
  // fixes the length at 6 + 16 * 6 = 102 bytes.
  for (uint8_t b : packet) hex += format("%d,", b);
  std::string want = "255,255,255,255,255,255,";
  for (int i = 0; i < 16; ++i) want += "1,35,69,103,137,171,";
  EXPECT_EQ(hex, want);
}
