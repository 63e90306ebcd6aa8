// The option parser over whole argument lists (NUL-separated in the input):
// it ends in one of its outcomes, the positional arguments are the tail of
// the list, and the values it stores read back the same when written out in
// one canonical form.
#include <algorithm>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "check.h"
#include "option_table.h"

namespace {

bool startsWith(std::string_view s, std::string_view prefix) {
  return s.substr(0, prefix.size()) == prefix;
}

// The text came from the arguments, or is the default.
bool cameFrom(const std::string& value, const std::vector<std::string>& args,
              std::string_view fallback) {
  if (value == fallback) return true;
  for (const std::string& arg : args) {
    if (arg == value) return true;
    if (arg.size() > value.size() &&
        arg.compare(arg.size() - value.size(), value.size(), value) == 0 &&
        arg[arg.size() - value.size() - 1] == '=') {
      return true;
    }
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<std::string> args;
  std::string_view input(reinterpret_cast<const char*>(data), size);
  while (!input.empty() && args.size() < 64) {
    size_t nul = input.find('\0');
    args.emplace_back(input.substr(0, nul));
    input.remove_prefix(nul == std::string_view::npos ? input.size() : nul + 1);
  }

  Settings v;
  Parsed parsed;
  if (Error err = parseOptions(optionTable(&v), args, &parsed)) {
    CHECK(startsWith(err.text, "bad flag syntax: ") ||
          startsWith(err.text, "flag provided but not defined: -") ||
          startsWith(err.text, "flag needs an argument: -") ||
          startsWith(err.text, "invalid value "));
    return 0;
  }
  if (parsed.help) return 0;

  // The positional arguments are the end of the arguments.
  const std::span<const std::string> positional = parsed.positional;
  CHECK(positional.size() <= args.size());
  size_t k = args.size() - positional.size();
  CHECK(positional.empty() || positional.data() == args.data() + k);
  if (!positional.empty() && k > 0 && args[k - 1] != "--") {
    const std::string& first = positional[0];
    CHECK(first.size() < 2 || first[0] != '-');
  }
  CHECK(cameFrom(v.broadcast, args, "255.255.255.255"));
  CHECK(cameFrom(v.iface, args, ""));

  std::vector<std::string> canonical = {"--b=" + v.broadcast,
                                        "-p",
                                        std::to_string(v.port),
                                        "-n=" + std::to_string(v.count),
                                        "-iface",
                                        v.iface,
                                        "--"};
  canonical.insert(canonical.end(), positional.begin(), positional.end());
  Settings again;
  Parsed reparsed;
  CHECK(!parseOptions(optionTable(&again), canonical, &reparsed));
  CHECK(!reparsed.help && std::ranges::equal(reparsed.positional, positional));
  CHECK(again.broadcast == v.broadcast && again.port == v.port && again.count == v.count &&
        again.iface == v.iface);
  return 0;
}
