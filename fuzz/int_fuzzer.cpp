// Integer reading agrees with a reading of the rules of its own, and what
// it reads prints back to the same value.
//
// The reference shares no code or method with parseInt: the forms are
// regular expressions (the C library's), the base follows from which one
// matches, and the range is decided by comparing digit strings rather than
// by arithmetic. It is checked against a table of cases before any input.
#include <regex.h>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <string>
#include <string_view>

#include "check.h"
#include "options.h"

namespace {

// Each form of an integer after its sign: the longest run of it at the
// start of a text, and its base. The two-letter prefixes need a digit or
// underscore after them, which is the rule that they count only in texts of
// three bytes or more.
struct Form {
  const char* pattern;
  int base;
  size_t prefix;  // bytes before the digits
  regex_t regex;
};
Form forms[] = {
    {"^[1-9](_?[0-9])*", 10, 0, {}},       {"^0(_?[0-7])*", 8, 0, {}},
    {"^0[xX](_?[0-9a-fA-F])*", 16, 2, {}}, {"^0[oO](_?[0-7])*", 8, 2, {}},
    {"^0[bB](_?[01])*", 2, 2, {}},
};

// The length of the longest run of the form at the start of the text.
size_t run(Form& form, const std::string& text) {
  regmatch_t match;
  if (regexec(&form.regex, text.c_str(), 1, &match, 0) != 0) return 0;
  return static_cast<size_t>(match.rm_eo);
}

// Whether digits (lower case, no underscores) in the base exceed the limit:
// compared as strings, without leading zeros, shorter first.
bool exceeds(std::string digits, int base, uint64_t limit) {
  digits.erase(0, std::min(digits.find_first_not_of('0'), digits.size()));
  char buffer[64];
  auto end = std::to_chars(buffer, buffer + sizeof buffer, limit, base).ptr;
  std::string max(buffer, end);
  return digits.size() != max.size() ? digits.size() > max.size() : digits > max;
}

// The error parseInt should give ("" for none) and the value it should read.
std::string reference(std::string_view input, int64_t* value) {
  // A NUL byte is a fault like any other that is no digit.
  std::string text(input.substr(0, input.find('\0')));
  bool whole = text.size() == input.size();
  bool negative = !text.empty() && text[0] == '-';
  if (!text.empty() && (text[0] == '-' || text[0] == '+')) text.erase(0, 1);
  const uint64_t limit = negative ? uint64_t{1} << 63 : (uint64_t{1} << 63) - 1;
  for (Form& form : forms) {
    size_t length = run(form, text);
    if (length <= form.prefix) continue;
    std::string digits;
    for (char c : text.substr(form.prefix, length - form.prefix)) {
      if (c != '_') digits += static_cast<char>(c | 0x20);  // lower case; digits stay
    }
    // Overflow in the digits before the first fault is found first.
    if (exceeds(digits, form.base, limit)) return "value out of range";
    if (!whole || length != text.size()) continue;
    uint64_t magnitude = 0;
    std::from_chars(digits.data(), digits.data() + digits.size(), magnitude, form.base);
    *value = negative ? static_cast<int64_t>(0 - magnitude) : static_cast<int64_t>(magnitude);
    return "";
  }
  return "parse error";
}

const struct {
  std::string_view text;
  const char* error;
  int64_t value;
} kCases[] = {
    {"0", "", 0},
    {"9", "", 9},
    {"+9", "", 9},
    {"-1", "", -1},
    {"010", "", 8},
    {"00", "", 0},
    {"0_7", "", 7},
    {"0x10", "", 16},
    {"0XfF", "", 255},
    {"0x_1_F", "", 31},
    {"0o17", "", 15},
    {"0O_7", "", 7},
    {"0b101", "", 5},
    {"-0b1", "", -1},
    {"1_000", "", 1000},
    {"9223372036854775807", "", INT64_MAX},
    {"-9223372036854775808", "", INT64_MIN},
    {"-0x8000000000000000", "", INT64_MIN},
    {"0x7fffffffffffffff", "", INT64_MAX},
    {"", "parse error", 0},
    {"-", "parse error", 0},
    {"+-1", "parse error", 0},
    {"09", "parse error", 0},
    {"0x", "parse error", 0},
    {"0b", "parse error", 0},
    {"0o", "parse error", 0},
    {"0x_", "parse error", 0},
    {"0b2", "parse error", 0},
    {"0o8", "parse error", 0},
    {"0xg", "parse error", 0},
    {"_1", "parse error", 0},
    {"1_", "parse error", 0},
    {"1__0", "parse error", 0},
    {"_0x1", "parse error", 0},
    {" 1", "parse error", 0},
    {"1 ", "parse error", 0},
    {std::string_view("1\0", 2), "parse error", 0},
    {"9223372036854775808", "value out of range", 0},
    {"-9223372036854775809", "value out of range", 0},
    {"0x8000000000000000", "value out of range", 0},
    {"0b1000000000000000000000000000000000000000000000000000000000000000", "value out of range", 0},
    {"99999999999999999999x", "value out of range", 0},
    {"99999999999999999999_", "value out of range", 0},
    {"x99999999999999999999", "parse error", 0},
    {"_99999999999999999999", "parse error", 0},
    {"9_x99999999999999999999", "parse error", 0},
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  for (Form& form : forms) CHECK(regcomp(&form.regex, form.pattern, REG_EXTENDED) == 0);
  for (const auto& c : kCases) {
    int64_t value = 0;
    if (reference(c.text, &value) != c.error || value != c.value) {
      std::fprintf(stderr, "the reference misreads \"%.*s\"\n", static_cast<int>(c.text.size()),
                   c.text.data());
      std::abort();
    }
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  int64_t value = 0, expected = 0;
  Error error = parseInt(text, &value);
  CHECK(error.text == reference(text, &expected));
  CHECK(value == expected);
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
