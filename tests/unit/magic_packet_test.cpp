#include "magic_packet.h"

#include <gtest/gtest.h>

TEST(ParseMAC, ReadsEverySixByteForm) {
  const MAC want{0x01, 0x23, 0x45, 0x67, 0x89, 0xab};
  for (const char* text : {"01:23:45:67:89:ab", "01-23-45-67-89-AB", "0123.4567.89ab",
                           "0123456789AB", "01:23:45:67:89:Ab"}) {
    MAC mac{};
    EXPECT_FALSE(parseMAC(text, &mac)) << text;
    EXPECT_EQ(mac, want) << text;
    EXPECT_EQ(macString(mac), "01:23:45:67:89:ab");
  }
  MAC mac{};
  EXPECT_FALSE(parseMAC("Ff:fF:aA:Aa:09:90", &mac));
  EXPECT_EQ(mac, (MAC{0xff, 0xff, 0xaa, 0xaa, 0x09, 0x90}));
}

TEST(ParseMAC, RefusesOtherTexts) {
  for (const char* text : {"01:23-45:67:89:ab",  // mixed separators
                           "0123.4567:89ab", "1:23:45:67:89:ab", "0123456789a", "0123456789abc",
                           "01:23:45:67:89:ag", "01:23:45:67:89:ab:", "01::23:45:67:89:a",
                           "0123-4567-89ab", "01.23.45.67.89.ab", "0x0123456789a", "01:23:45:67:89",
                           // 8- and 20-byte addresses do not fit a magic packet.
                           "01:23:45:67:89:ab:cd:ef", "0123.4567.89ab.cdef", "0123456789abcdef",
                           "00:11:22:33:44:55:66:77:88:99:aa:bb:cc:dd:ee:ff:00:11:22:33"}) {
    MAC mac;
    EXPECT_EQ(parseMAC(text, &mac).text, std::string("address ") + text + ": invalid MAC address");
  }
  MAC mac;
  EXPECT_EQ(parseMAC("", &mac).text, "invalid MAC address");
}

TEST(MagicPacket, IsSixFFThenSixteenCopies) {
  MagicPacket packet = buildMagicPacket({0x01, 0x23, 0x45, 0x67, 0x89, 0xab});
  std::string hex;
  for (uint8_t b : packet) hex += format("%d,", b);
  std::string want = "255,255,255,255,255,255,";
  for (int i = 0; i < 16; ++i) want += "1,35,69,103,137,171,";
  EXPECT_EQ(hex, want);
}
