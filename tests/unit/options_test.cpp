/*
 * Tests the command-line parser, its integer reader and the option listing. An Options table ties
 * names to variables the caller owns: adding an option stores its default there, and parseOptions
 * later writes the values it reads through the same pointers. The tests therefore look for results
 * in those variables, and in Parsed for the positional arguments and the help request.
 */
#include "options.h"

#include <gtest/gtest.h>

namespace {

// A table of the test's own, in the program's shape, with defaults of its own.
struct Values {
  std::string b, iface;
  int64_t p, n;
};

// The table keeps pointers into `v`, so `v` must outlive it. The integers in Values have no
// initial value of their own; adding the options gives them 5 and -1.
Options table(Values* v) {
  Options options;
  addTextOption(options, &v->b, "b", "bcast", "text");
  addIntOption(options, &v->p, "p", 5, "integer");
  addIntOption(options, &v->n, "n", -1, "integer");
  addTextOption(options, &v->iface, "iface", "if0", "text");
  return options;
}

// The brackets show where items begin and end: one empty argument gives "[]", while no arguments
// give an empty string.
std::string joined(std::span<const std::string> items) {
  std::string out;
  for (const std::string& item : items) out += "[" + item + "]";
  return out;
}

}  // namespace

TEST(ParseOptions, ReadsOptionsUntilTheFirstPositional) {
  // A repeated option keeps its last value. An option that needs a value takes the next argument
  // even if it looks like an option, so "-b -n" sets b to "-n". The first "--" ends the options
  // and is dropped; a second one is positional. A lone "-" or an empty argument is positional and
  // ends the options too.
  const struct {
    std::vector<std::string> args;
    const char* b;
    int64_t p, n;
    const char* iface;
    const char* positional;
  } cases[] = {
      {{}, "bcast", 5, -1, "if0", ""},
      {{"AA"}, "bcast", 5, -1, "if0", "[AA]"},
      {{"-b", "10.0.0.255", "--p", "7", "-n=3", "--iface=以太网", "AA", "BB"},
       "10.0.0.255",
       7,
       3,
       "以太网",
       "[AA][BB]"},
      {{"-n", "2", "-n", "3", "AA"}, "bcast", 5, 3, "if0", "[AA]"},
      {{"-b", "-n", "AA"}, "-n", 5, -1, "if0", "[AA]"},
      {{"-b", "", "-iface="}, "", 5, -1, "", ""},
      {{"-b=a=b", "AA"}, "a=b", 5, -1, "if0", "[AA]"},
      {{"-b", " x "}, " x ", 5, -1, "if0", ""},
      {{"AA", "-n", "3"}, "bcast", 5, -1, "if0", "[AA][-n][3]"},
      {{"-", "-n", "3"}, "bcast", 5, -1, "if0", "[-][-n][3]"},
      {{"", "-n", "3"}, "bcast", 5, -1, "if0", "[][-n][3]"},
      {{"--", "-n", "3"}, "bcast", 5, -1, "if0", "[-n][3]"},
      {{"-p", "7", "--", "--"}, "bcast", 7, -1, "if0", "[--]"},
      {{"AA", "-h"}, "bcast", 5, -1, "if0", "[AA][-h]"},
  };
  for (const auto& c : cases) {
    // New variables for each case, so that a value set by one cannot pass for a default in the
    // next.
    Values v;
    Parsed parsed;
    Error err = parseOptions(table(&v), c.args, &parsed);
    EXPECT_FALSE(err) << joined(c.args) << err.text;
    EXPECT_FALSE(parsed.help) << joined(c.args);
    EXPECT_EQ(v.b, c.b) << joined(c.args);
    EXPECT_EQ(v.p, c.p) << joined(c.args);
    EXPECT_EQ(v.n, c.n) << joined(c.args);
    EXPECT_EQ(v.iface, c.iface) << joined(c.args);
    EXPECT_EQ(joined(parsed.positional), c.positional) << joined(c.args);
  }
}

TEST(ParseOptions, StopsAtTheFirstErrorOrHelpRequest) {
  // Arguments are taken from left to right: in "-p 7 -h -x" help comes before the unknown option
  // is reached, while in "-x -h" the error comes first. Names must match whole and in case, so
  // "-i" and "-ifacex" are not iface. Messages write the name with one dash even if two were
  // given.
  const struct {
    std::vector<std::string> args;
    const char* error;  // empty for a help request
  } cases[] = {
      {{"-h"}, ""},
      {{"-help", "AA"}, ""},
      {{"--help"}, ""},
      {{"-h=1"}, ""},
      {{"-p", "7", "-h", "-x"}, ""},
      {{"-x", "-h"}, "flag provided but not defined: -x"},
      {{"--x=1"}, "flag provided but not defined: -x"},
      {{"-B"}, "flag provided but not defined: -B"},
      {{"-i"}, "flag provided but not defined: -i"},
      {{"-ifacex"}, "flag provided but not defined: -ifacex"},
      {{"---b"}, "bad flag syntax: ---b"},
      {{"-=x"}, "bad flag syntax: -=x"},
      {{"--=x"}, "bad flag syntax: --=x"},
      {{"-n"}, "flag needs an argument: -n"},
      {{"--iface"}, "flag needs an argument: -iface"},
      {{"-p", "abc"}, "invalid value \"abc\" for flag -p: parse error"},
      {{"-p="}, "invalid value \"\" for flag -p: parse error"},
      {{"-n", "9223372036854775808"},
       "invalid value \"9223372036854775808\" for flag -n: value out of range"},
      {{"-p", "09"}, "invalid value \"09\" for flag -p: parse error"},
      {{"-p", " 9\t"}, "invalid value \" 9\\t\" for flag -p: parse error"},
  };
  for (const auto& c : cases) {
    Values v;
    Parsed parsed;
    EXPECT_EQ(parseOptions(table(&v), c.args, &parsed).text, c.error) << joined(c.args);
    // A help request is told by `help` with an empty error text; with a real error `help` must
    // stay false.
    EXPECT_EQ(parsed.help, *c.error == '\0') << joined(c.args);
    EXPECT_TRUE(parsed.positional.empty()) << joined(c.args);
  }
}

TEST(ParseInt, ReadsSignedIntegersInFourBases) {
  // A leading 0 alone means octal, so "010" is 8. An underscore may stand between digits or right
  // after a prefix: "0x_1_F" is 1 * 16 + 15 = 31. The lowest value has a magnitude one above
  // INT64_MAX, so the limit depends on the sign.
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
    // 42 is not among the expected results, so a parse that stored nothing would be noticed.
    int64_t value = 42;
    EXPECT_FALSE(parseInt(c.text, &value)) << c.text;
    EXPECT_EQ(value, c.value) << c.text;
  }
  const char* const syntax = "parse error";
  const char* const range = "value out of range";
  // An underscore must have a digit after it, and a digit or a base prefix before it. Spaces are
  // not skipped, so " 1" is a syntax error.
  const struct {
    const char* text;
    const char* error;
  } faults[] = {
      {"", syntax},
      {"-", syntax},
      {"+-1", syntax},
      {"09", syntax},
      {"0x", syntax},
      {"0b", syntax},
      {"0b2", syntax},
      {"0o8", syntax},
      {"0xg", syntax},
      {"0xG", syntax},
      {"1a", syntax},
      {"0b1a", syntax},
      {"1.5", syntax},
      {" 1", syntax},
      {"1 ", syntax},
      {"_1", syntax},
      {"1_", syntax},
      {"1__0", syntax},
      {"0x_", syntax},
      {"_0x1", syntax},
      {"9223372036854775808", range},
      {"-9223372036854775809", range},
      {"0x8000000000000000", range},
      {"99999999999999999999999999", range},
      // The first fault from the left decides.
      {"99999999999999999999x", range},
      {"x99999999999999999999", syntax},
      {"_99999999999999999999", syntax},
      {"99999999999999999999_", range},
  };
  for (const auto& c : faults) {
    int64_t value = 42;
    EXPECT_EQ(parseInt(c.text, &value).text, c.error) << c.text;
    // A failed parse leaves the caller's variable alone, whether the fault was in the syntax or
    // the range.
    EXPECT_EQ(value, 42) << c.text;
  }
}

TEST(OptionListing, SortsByNameAndShowsDefaultsThatAreNotZero) {
  // `b` starts as "x" to show that adding an option replaces what the variable held. The integers
  // are left unset, since adding their options fills them in.
  std::string b = "x", iface, empty;
  int64_t p, n, zero;
  Options options;
  addTextOption(options, &b, "b", "255.255.255.255", "广播地址");
  addIntOption(options, &p, "p", 9, "端口");
  addIntOption(options, &n, "n", -1, "数量");
  addTextOption(options, &iface, "iface", "", "网卡");
  addIntOption(options, &zero, "z", 0, "零");
  addTextOption(options, &empty, "a\"q", "say \"hi\"", "quoted");
  EXPECT_EQ(b, "255.255.255.255");
  EXPECT_EQ(p, 9);
  // The options were added in another order and come out sorted by name. A text default is quoted
  // and escaped, while an integer is written plainly. The empty default of iface and the 0 of z
  // are not shown.
  EXPECT_EQ(optionListing(options),
            "  -a\"q string\n    \tquoted (default \"say \\\"hi\\\"\")\n"
            "  -b string\n    \t广播地址 (default \"255.255.255.255\")\n"
            "  -iface string\n    \t网卡\n"
            "  -n int\n    \t数量 (default -1)\n"
            "  -p int\n    \t端口 (default 9)\n"
            "  -z int\n    \t零\n");
}
