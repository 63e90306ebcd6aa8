/*
 * Keeps options as a flat table of records, each pointing at the caller's variable it fills.
 * Registration writes the default through that pointer; parseOptions walks the arguments, looks
 * each name up and hands its text to setValue, which stores it as it is or runs it through
 * parseInt. An error midway leaves the values of earlier options stored. optionListing reads the
 * defaults kept in the table, not the targets, so parsing doesn't change what it shows.
 */
#include "options.h"

#include "digits.h"
#include "format.h"

namespace {

const Option* findOption(const Options& options, std::string_view name) {
  for (const Option& option : options) {
    if (option.name == name) return &option;
  }
  return nullptr;
}

Error setValue(const Option& option, const std::string& value) {
  if (option.text) {
    *option.text = value;
    return {};
  }
  if (Error err = parseInt(value, option.number)) {
    return errorf("invalid value %q for flag -%s: %w", value, option.name, err);
  }
  return {};
}

}  // namespace

void addTextOption(Options& options, std::string* target, std::string_view name,
                   std::string_view value, std::string_view help) {
  *target = value;
  // The null number pointer marks the kind: setValue and optionListing tell text from integer by
  // which target is set.
  options.push_back({name, help, target, value, nullptr, 0});
}

void addIntOption(Options& options, int64_t* target, std::string_view name, int64_t value,
                  std::string_view help) {
  *target = value;
  options.push_back({name, help, nullptr, {}, target, value});
}

Error parseInt(std::string_view s, int64_t* value) {
  const Error syntax{"parse error"}, range{"value out of range"};
  bool negative = !s.empty() && s[0] == '-';
  if (!s.empty() && (s[0] == '+' || s[0] == '-')) s.remove_prefix(1);
  int base = 10;
  bool afterPrefix = false;  // an underscore may follow a base prefix
  // Something must follow the prefix: a bare "0x" falls to the base 8 branch instead, where the x
  // is no digit and gives a parse error.
  if (s.size() >= 3 && s[0] == '0' && std::string_view("xXoObB").find(s[1]) != s.npos) {
    base = s[1] == 'x' || s[1] == 'X' ? 16 : s[1] == 'o' || s[1] == 'O' ? 8 : 2;
    s.remove_prefix(2);
    afterPrefix = true;
  } else if (!s.empty() && s[0] == '0') {
    // The zero stays in the text as a digit, so "0" reads as 0 and "010" as 8.
    base = 8;
  }
  if (s.empty()) return syntax;
  // The negative side reaches one further: a magnitude of 2^63 is accepted after a minus sign and
  // out of range without one.
  const uint64_t limit = negative ? uint64_t{1} << 63 : (uint64_t{1} << 63) - 1;
  uint64_t magnitude = 0;
  bool afterDigit = afterPrefix;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '_') {
      // An underscore needs a digit or a base prefix before it and a digit after it: "1_000" and
      // "0x_ff" pass, "_1", "1__0" and "1_" do not.
      bool digitNext = i + 1 < s.size() && digitValue(s[i + 1]) < base;
      if (!afterDigit || !digitNext) return syntax;
      afterDigit = false;
      continue;
    }
    int digit = digitValue(s[i]);
    if (digit >= base) return syntax;
    // (Without dividing, as in decimal().)
    if (__builtin_mul_overflow(magnitude, base, &magnitude) ||
        __builtin_add_overflow(magnitude, digit, &magnitude) || magnitude > limit) {
      return range;
    }
    afterDigit = true;
  }
  *value = negative ? static_cast<int64_t>(0 - magnitude) : static_cast<int64_t>(magnitude);
  return {};
}

Error parseOptions(const Options& options, std::span<const std::string> args, Parsed* parsed) {
  size_t i = 0;
  for (; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // A lone "-" or a word without a dash ends the options and stays positional; "--" ends them
    // too but is dropped.
    if (arg.size() < 2 || arg[0] != '-') break;
    if (arg == "--") {
      ++i;
      break;
    }
    std::string_view rest = std::string_view(arg).substr(arg[1] == '-' ? 2 : 1);
    if (rest.empty() || rest[0] == '-' || rest[0] == '=') return errorf("bad flag syntax: %s", arg);
    size_t equals = rest.find('=', 1);
    std::string_view name = rest.substr(0, equals);
    const Option* option = findOption(options, name);
    if (!option) {
      if (name == "h" || name == "help") {
        parsed->help = true;
        return {};
      }
      return errorf("flag provided but not defined: -%s", name);
    }
    std::string value;
    if (equals != std::string_view::npos) {
      value = rest.substr(equals + 1);
    } else if (i + 1 < args.size()) {
      // The next argument is taken whatever it looks like: "-b -p" gives b the value "-p".
      value = args[++i];
    } else {
      return errorf("flag needs an argument: -%s", name);
    }
    if (Error err = setValue(*option, value)) return err;
  }
  parsed->positional = args.subspan(i);
  return {};
}

std::string optionListing(const Options& options) {
  // By name: each turn, the first name after the last one listed, for the
  // few there are (sorting's code would be longer than the parser's).
  std::string out;
  const Option* option = nullptr;
  for (size_t listed = 0; listed < options.size(); ++listed) {
    const Option* next = nullptr;
    for (const Option& candidate : options) {
      // Registered as b, p, n, iface, the names come out as b, iface, n, p.
      if ((!option || candidate.name > option->name) && (!next || candidate.name < next->name)) {
        next = &candidate;
      }
    }
    if (!next) break;  // a name given twice is listed once
    option = next;
    out +=
        format("  -%s %s\n    \t%s", option->name, option->text ? "string" : "int", option->help);
    if (option->text && !option->textValue.empty()) {
      out += format(" (default %q)", option->textValue);
    } else if (option->number && option->numberValue != 0) {
      out += format(" (default %d)", option->numberValue);
    }
    out += '\n';
  }
  return out;
}
