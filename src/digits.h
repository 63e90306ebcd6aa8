// Digits: reading them in bases up to 36, writing them in hexadecimal.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>

// The value of a digit, '0' to '9' and then 'a' to 'z' in either case, or 36
// when the byte is no digit at all, so that `digitValue(c) < base` tells
// whether c is a digit of that base.
constexpr int digitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'z') return c - 'a' + 10;
  if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
  return 36;
}

// The value in decimal. By subtraction: a 32-bit machine divides 64 bits in
// a call into the compiler's runtime, which is longer than this.
inline std::string decimal(int64_t value) {
  static constexpr uint64_t kPowers[] = {10000000000000000000u,
                                         1000000000000000000,
                                         100000000000000000,
                                         10000000000000000,
                                         1000000000000000,
                                         100000000000000,
                                         10000000000000,
                                         1000000000000,
                                         100000000000,
                                         10000000000,
                                         1000000000,
                                         100000000,
                                         10000000,
                                         1000000,
                                         100000,
                                         10000,
                                         1000,
                                         100,
                                         10,
                                         1};
  uint64_t rest = value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
  char text[21];  // a sign and 20 digits
  size_t size = 0;
  if (value < 0) text[size++] = '-';
  // From the first power that the value reaches, or from 1.
  const uint64_t* power = std::lower_bound(std::begin(kPowers), std::end(kPowers) - 1, rest,
                                           [](uint64_t p, uint64_t v) { return p > v; });
  for (; power != std::end(kPowers); ++power) {
    char digit = '0';
    while (rest >= *power) {
      rest -= *power;
      ++digit;
    }
    text[size++] = digit;
  }
  return std::string(text, size);
}

constexpr char kHexDigits[] = "0123456789abcdef";

// Appends the last `digits` hexadecimal digits of the value, in lower case.
inline void appendHex(std::string& out, uint32_t value, int digits) {
  for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4) {
    out += kHexDigits[(value >> shift) & 0xF];
  }
}
