// Command-line options: registration, parsing, and the listing in the usage screen.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

struct Option {
  std::string name;
  std::string help;
  std::string defaultValue;  // as the listing shows it
  std::string* text;         // set for a text option
  int64_t* number;           // set for an integer option
};

using Options = std::vector<Option>;

// Register an option; the target takes the default value at once.
void addText(Options& options, std::string* target, std::string_view name, std::string_view value,
             std::string_view help);
void addInt(Options& options, int64_t* target, std::string_view name, int64_t value,
            std::string_view help);

enum class ParseOutcome { Ok, Help, Failed };

struct ParseResult {
  ParseOutcome outcome = ParseOutcome::Ok;
  std::string error;                    // the message when Failed
  std::vector<std::string> positional;  // the arguments after the options
};

// Parses the arguments (the program's path excluded), storing option values
// through their targets. Stops at the first error or help request.
ParseResult parseOptions(const Options& options, std::span<const std::string> args);

enum class IntError { None, Syntax, Range };

// Reads a signed 64-bit integer: an optional sign, then 0x, 0o or 0b for base
// 16, 8 or 2, a leading 0 for base 8, else base 10; underscores may separate
// digits. The first fault from the left decides the error.
IntError parseInt(std::string_view text, int64_t* value);

// Two lines an option, sorted by name: "  -name type" and the help text with
// its default.
std::string optionListing(const Options& options);
