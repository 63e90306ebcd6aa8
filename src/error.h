// Error values.
#pragma once

#include <string>

// An error value; the empty text means success.
struct Error {
  std::string text;
  explicit operator bool() const { return !text.empty(); }
};
