// Digits: reading them in bases up to 36, writing them in hexadecimal.
#pragma once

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

// Appends the last `digits` hexadecimal digits of the value, in lower case.
inline void appendHex(std::string& out, uint32_t value, int digits) {
  for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4) {
    out += "0123456789abcdef"[(value >> shift) & 0xF];
  }
}
