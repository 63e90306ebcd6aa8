// Integer reading agrees with a reference built on std::from_chars, and what
// it reads prints back to the same value.
#include <charconv>
#include <cstdint>
#include <string>
#include <string_view>

#include "check.h"
#include "options.h"

namespace {

// Valid for texts without underscores: sign, base prefix, then the longest
// run of digits; an overflow in that run is found before any later fault.
// Returns the error's text, empty when the text reads.
std::string_view reference(std::string_view s, int64_t* value) {
  bool negative = !s.empty() && s[0] == '-';
  if (!s.empty() && (s[0] == '-' || s[0] == '+')) s.remove_prefix(1);
  int base = 10;
  if (s.size() >= 3 && s[0] == '0') {
    switch (s[1]) {
      case 'x':
      case 'X':
        base = 16;
        break;
      case 'o':
      case 'O':
        base = 8;
        break;
      case 'b':
      case 'B':
        base = 2;
        break;
    }
    if (base != 10) s.remove_prefix(2);
  }
  if (base == 10 && !s.empty() && s[0] == '0') base = 8;
  if (s.empty() || s[0] == '-' || s[0] == '+') return "parse error";
  uint64_t magnitude;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), magnitude, base);
  if (end == s.data()) return "parse error";
  const uint64_t limit = negative ? uint64_t{1} << 63 : (uint64_t{1} << 63) - 1;
  if (ec == std::errc::result_out_of_range || magnitude > limit) return "value out of range";
  if (end != s.data() + s.size()) return "parse error";
  *value = negative ? static_cast<int64_t>(0 - magnitude) : static_cast<int64_t>(magnitude);
  return "";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  int64_t value = 0;
  Error error = parseInt(text, &value);
  if (text.find('_') == std::string_view::npos) {
    int64_t expected = 0;
    CHECK(error.text == reference(text, &expected));
    CHECK(value == expected);
  }
  if (!error) {
    int64_t again = 0;
    CHECK(!parseInt(std::to_string(value), &again) && again == value);
    // Without underscores it reads the same.
    std::string plain;
    for (char c : text) {
      if (c != '_') plain += c;
    }
    CHECK(!parseInt(plain, &again) && again == value);
  }
  return 0;
}
