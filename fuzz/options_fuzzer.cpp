// The option parser over whole argument lists (NUL-separated in the input):
// it ends in one of its outcomes, the positional arguments are the tail of
// the list, and the values it stores read back the same when written out in
// one canonical form.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "check.h"
#include "options.h"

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
};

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

  Values v;
  ParseResult r = parseOptions(v.options, args);
  if (r.outcome == ParseOutcome::Failed) {
    CHECK(startsWith(r.error, "bad flag syntax: ") ||
          startsWith(r.error, "flag provided but not defined: -") ||
          startsWith(r.error, "flag needs an argument: -") ||
          startsWith(r.error, "invalid value "));
    return 0;
  }
  CHECK(r.error.empty());
  if (r.outcome == ParseOutcome::Help) return 0;

  CHECK(r.positional.size() <= args.size());
  size_t k = args.size() - r.positional.size();
  for (size_t i = 0; i < r.positional.size(); ++i) CHECK(r.positional[i] == args[k + i]);
  if (!r.positional.empty() && k > 0 && args[k - 1] != "--") {
    const std::string& first = r.positional[0];
    CHECK(first.size() < 2 || first[0] != '-');
  }
  CHECK(cameFrom(v.b, args, "255.255.255.255"));
  CHECK(cameFrom(v.iface, args, ""));

  std::vector<std::string> canonical = {
      "--b=" + v.b, "-p", std::to_string(v.p), "-n=" + std::to_string(v.n), "-iface",
      v.iface,      "--"};
  canonical.insert(canonical.end(), r.positional.begin(), r.positional.end());
  Values again;
  ParseResult r2 = parseOptions(again.options, canonical);
  CHECK(r2.outcome == ParseOutcome::Ok && r2.positional == r.positional);
  CHECK(again.b == v.b && again.p == v.p && again.n == v.n && again.iface == v.iface);
  return 0;
}
