// Command-line options: registration, parsing, and the listing in the usage screen.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "error.h"

// The texts are not copied: they are the program's own literals, which
// outlive any table.
struct Option {
  std::string_view name;
  std::string_view help;
  std::string* text;           // set for a text option
  std::string_view textValue;  // its default
  int64_t* number;             // set for an integer option
  int64_t numberValue;         // its default
};

using Options = std::vector<Option>;

// Register an option; the target takes the default value at once.
void addTextOption(Options& options, std::string* target, std::string_view name,
                   std::string_view value, std::string_view help);
void addIntOption(Options& options, int64_t* target, std::string_view name, int64_t value,
                  std::string_view help);

// What parsing leaves: a help request, or the arguments after the options,
// which are the end of those parsed.
struct Parsed {
  bool help = false;
  std::span<const std::string> positional;
};

// Parses the arguments (the program's path excluded), storing option values
// through their targets. Stops at the first error, whose text is the message
// for the user, or at a help request.
Error parseOptions(const Options& options, std::span<const std::string> args, Parsed* parsed);

// Reads a signed 64-bit integer: an optional sign, then 0x, 0o or 0b for base
// 16, 8 or 2, a leading 0 for base 8, else base 10; underscores may separate
// digits. The first fault from the left decides the error: "parse error" or
// "value out of range".
Error parseInt(std::string_view text, int64_t* value);

// Two lines an option, sorted by name: "  -name type" and the help text with
// its default.
std::string optionListing(const Options& options);
