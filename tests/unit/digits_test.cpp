/*
 * Checks the digit helpers against fixed tables: reading one digit, appending fixed-width hex and
 * writing signed decimals.
 */
#include "digits.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

TEST(DigitValue, ReadsDigitsOfEveryBaseUpTo36) {
  // 36 stands for "not a digit", being too large for a digit of any base up to 36. '\x80' and
  // '\xff' are negative where char is signed.
  const struct {
    char c;
    int value;
  } cases[] = {
      {'0', 0},  {'9', 9},  {'a', 10}, {'A', 10}, {'f', 15},  {'F', 15},    {'g', 16},
      {'G', 16}, {'z', 35}, {'Z', 35}, {'/', 36}, {':', 36},  {'@', 36},    {'[', 36},
      {'`', 36}, {'{', 36}, {'_', 36}, {' ', 36}, {'\0', 36}, {'\x80', 36}, {'\xff', 36},
  };
  for (const auto& c : cases) EXPECT_EQ(digitValue(c.c), c.value) << c.c;
}

TEST(AppendHex, WritesTheLastDigitsInLowerCase) {
  std::string out = "x";
  // The width both pads and cuts: 0x7 at width 2 gives "07", and 0x12345 at width 4 gives "2345".
  appendHex(out, 0xAB, 2);
  appendHex(out, 0x7, 2);
  appendHex(out, 0x12345, 4);
  appendHex(out, 0x10FFFF, 8);
  EXPECT_EQ(out, "xab0723450010ffff");
}

TEST(Decimal, WritesEveryValueAsToStringDoes) {
  // The minimum has no positive counterpart in int64_t, so negating it as such would overflow.
  const int64_t cases[] = {0,
                           1,
                           9,
                           10,
                           99,
                           100,
                           -1,
                           -10,
                           65535,
                           1000000000,
                           4294967296,
                           1000000000000000000,
                           999999999999999999,
                           std::numeric_limits<int64_t>::max(),
                           std::numeric_limits<int64_t>::min(),
                           std::numeric_limits<int64_t>::min() + 1};
  for (int64_t value : cases) EXPECT_EQ(decimal(value), std::to_string(value)) << value;
}
