#include "options.h"

#include <gtest/gtest.h>

#include <climits>

namespace {

struct Values {
  std::string b, iface;
  int64_t p, n;
  Options options;
  Values() {
    addText(options, &b, "b", "255.255.255.255", "broadcast");
    addInt(options, &p, "p", 9, "port");
    addInt(options, &n, "n", 1, "count");
    addText(options, &iface, "iface", "", "interface");
  }
  ParseResult parse(std::vector<std::string> args) { return parseOptions(options, args); }
};

std::string joined(const std::vector<std::string>& items) {
  std::string out;
  for (const std::string& item : items) out += "[" + item + "]";
  return out;
}

}  // namespace

TEST(ParseOptions, ReadsOptionsUntilTheFirstPositional) {
  const struct {
    std::vector<std::string> args;
    const char* b;
    int64_t p, n;
    const char* iface;
    const char* positional;
  } cases[] = {
      {{}, "255.255.255.255", 9, 1, "", ""},
      {{"AA"}, "255.255.255.255", 9, 1, "", "[AA]"},
      {{"-b", "10.0.0.255", "--p", "7", "-n=3", "--iface=以太网", "AA", "BB"},
       "10.0.0.255",
       7,
       3,
       "以太网",
       "[AA][BB]"},
      {{"-n", "2", "-n", "3", "AA"}, "255.255.255.255", 9, 3, "", "[AA]"},
      {{"-b", "-n", "AA"}, "-n", 9, 1, "", "[AA]"},
      {{"-b", "", "-iface="}, "", 9, 1, "", ""},
      {{"-b=a=b", "AA"}, "a=b", 9, 1, "", "[AA]"},
      {{"-b", " x "}, " x ", 9, 1, "", ""},
      {{"AA", "-n", "3"}, "255.255.255.255", 9, 1, "", "[AA][-n][3]"},
      {{"-", "-n", "3"}, "255.255.255.255", 9, 1, "", "[-][-n][3]"},
      {{"", "-n", "3"}, "255.255.255.255", 9, 1, "", "[][-n][3]"},
      {{"--", "-n", "3"}, "255.255.255.255", 9, 1, "", "[-n][3]"},
      {{"-p", "5", "--", "--"}, "255.255.255.255", 5, 1, "", "[--]"},
      {{"AA", "-h"}, "255.255.255.255", 9, 1, "", "[AA][-h]"},
  };
  for (const auto& c : cases) {
    Values v;
    ParseResult r = v.parse(c.args);
    EXPECT_EQ(r.outcome, ParseOutcome::Ok) << joined(c.args) << r.error;
    EXPECT_EQ(v.b, c.b) << joined(c.args);
    EXPECT_EQ(v.p, c.p) << joined(c.args);
    EXPECT_EQ(v.n, c.n) << joined(c.args);
    EXPECT_EQ(v.iface, c.iface) << joined(c.args);
    EXPECT_EQ(joined(r.positional), c.positional) << joined(c.args);
  }
}

TEST(ParseOptions, StopsAtTheFirstErrorOrHelpRequest) {
  const struct {
    std::vector<std::string> args;
    ParseOutcome outcome;
    const char* error;
  } cases[] = {
      {{"-h"}, ParseOutcome::Help, ""},
      {{"-help", "AA"}, ParseOutcome::Help, ""},
      {{"--help"}, ParseOutcome::Help, ""},
      {{"-h=1"}, ParseOutcome::Help, ""},
      {{"-p", "7", "-h", "-x"}, ParseOutcome::Help, ""},
      {{"-x", "-h"}, ParseOutcome::Failed, "flag provided but not defined: -x"},
      {{"--x=1"}, ParseOutcome::Failed, "flag provided but not defined: -x"},
      {{"-B"}, ParseOutcome::Failed, "flag provided but not defined: -B"},
      {{"-i"}, ParseOutcome::Failed, "flag provided but not defined: -i"},
      {{"-ifacex"}, ParseOutcome::Failed, "flag provided but not defined: -ifacex"},
      {{"---b"}, ParseOutcome::Failed, "bad flag syntax: ---b"},
      {{"-=x"}, ParseOutcome::Failed, "bad flag syntax: -=x"},
      {{"--=x"}, ParseOutcome::Failed, "bad flag syntax: --=x"},
      {{"-n"}, ParseOutcome::Failed, "flag needs an argument: -n"},
      {{"--iface"}, ParseOutcome::Failed, "flag needs an argument: -iface"},
      {{"-p", "abc"}, ParseOutcome::Failed, "invalid value \"abc\" for flag -p: parse error"},
      {{"-p="}, ParseOutcome::Failed, "invalid value \"\" for flag -p: parse error"},
      {{"-n", "9223372036854775808"},
       ParseOutcome::Failed,
       "invalid value \"9223372036854775808\" for flag -n: value out of range"},
      {{"-p", "09"}, ParseOutcome::Failed, "invalid value \"09\" for flag -p: parse error"},
      {{"-p", " 9\t"}, ParseOutcome::Failed, "invalid value \" 9\\t\" for flag -p: parse error"},
  };
  for (const auto& c : cases) {
    Values v;
    ParseResult r = v.parse(c.args);
    EXPECT_EQ(r.outcome, c.outcome) << joined(c.args);
    EXPECT_EQ(r.error, c.error) << joined(c.args);
  }
}

TEST(ParseInt, ReadsSignedIntegersInFourBases) {
  const struct {
    const char* text;
    int64_t value;
  } cases[] = {
      {"0", 0},
      {"9", 9},
      {"+9", 9},
      {"-1", -1},
      {"010", 8},
      {"-010", -8},
      {"0x10", 16},
      {"0XfF", 255},
      {"0xaf", 175},
      {"0xAF", 175},
      {"0xa", 10},
      {"0xf", 15},
      {"0xA", 10},
      {"0xF", 15},
      {"0o17", 15},
      {"0O17", 15},
      {"0b101", 5},
      {"0B1", 1},
      {"1_000", 1000},
      {"0x_1_F", 31},
      {"0_7", 7},
      {"00", 0},
      {"9223372036854775807", INT64_MAX},
      {"-9223372036854775808", INT64_MIN},
      {"0x7fffffffffffffff", INT64_MAX},
      {"-0x8000000000000000", INT64_MIN},
      {"-0b1", -1},
  };
  for (const auto& c : cases) {
    int64_t value = 42;
    EXPECT_EQ(parseInt(c.text, &value), IntError::None) << c.text;
    EXPECT_EQ(value, c.value) << c.text;
  }
  const struct {
    const char* text;
    IntError error;
  } faults[] = {
      {"", IntError::Syntax},
      {"-", IntError::Syntax},
      {"+-1", IntError::Syntax},
      {"09", IntError::Syntax},
      {"0x", IntError::Syntax},
      {"0b", IntError::Syntax},
      {"0b2", IntError::Syntax},
      {"0o8", IntError::Syntax},
      {"0xg", IntError::Syntax},
      {"0xG", IntError::Syntax},
      {"1a", IntError::Syntax},
      {"0b1a", IntError::Syntax},
      {"1.5", IntError::Syntax},
      {" 1", IntError::Syntax},
      {"1 ", IntError::Syntax},
      {"_1", IntError::Syntax},
      {"1_", IntError::Syntax},
      {"1__0", IntError::Syntax},
      {"0x_", IntError::Syntax},
      {"_0x1", IntError::Syntax},
      {"9223372036854775808", IntError::Range},
      {"-9223372036854775809", IntError::Range},
      {"0x8000000000000000", IntError::Range},
      {"99999999999999999999999999", IntError::Range},
      // The first fault from the left decides.
      {"99999999999999999999x", IntError::Range},
      {"x99999999999999999999", IntError::Syntax},
      {"_99999999999999999999", IntError::Syntax},
      {"99999999999999999999_", IntError::Range},
  };
  for (const auto& c : faults) {
    int64_t value = 42;
    EXPECT_EQ(parseInt(c.text, &value), c.error) << c.text;
    EXPECT_EQ(value, 42) << c.text;
  }
}

TEST(OptionListing, SortsByNameAndShowsDefaultsThatAreNotZero) {
  std::string b = "x", iface, empty;
  int64_t p, n, zero;
  Options options;
  addText(options, &b, "b", "255.255.255.255", "广播地址");
  addInt(options, &p, "p", 9, "端口");
  addInt(options, &n, "n", -1, "数量");
  addText(options, &iface, "iface", "", "网卡");
  addInt(options, &zero, "z", 0, "零");
  addText(options, &empty, "a\"q", "say \"hi\"", "quoted");
  EXPECT_EQ(b, "255.255.255.255");
  EXPECT_EQ(p, 9);
  EXPECT_EQ(optionListing(options),
            "  -a\"q string\n    \tquoted (default \"say \\\"hi\\\"\")\n"
            "  -b string\n    \t广播地址 (default \"255.255.255.255\")\n"
            "  -iface string\n    \t网卡\n"
            "  -n int\n    \t数量 (default -1)\n"
            "  -p int\n    \t端口 (default 9)\n"
            "  -z int\n    \t零\n");
}
