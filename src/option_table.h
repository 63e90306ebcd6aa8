// The program's options: -b, -p, -n and -iface.
#pragma once

#include <cstdint>
#include <string>

#include "options.h"

// The options' values; each holds its default until the command line is parsed.
struct Settings {
  std::string broadcast;  // -b
  int64_t port;           // -p
  int64_t count;          // -n
  std::string iface;      // -iface
};

// Registers the four options, in this order, with their defaults and help
// texts; parsing stores their values in `settings`, which must outlive the table.
Options optionTable(Settings* settings);
