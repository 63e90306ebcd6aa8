// Error values.
#pragma once

#include <string>
#include <utility>

// An error value: a failure with its text, or, made with no text at all,
// success. A failure stays one whatever its text. One that is made must be
// looked at.
struct [[nodiscard]] Error {
  Error() = default;
  explicit Error(std::string message) : text(std::move(message)), failed(true) {}
  explicit operator bool() const { return failed; }

  std::string text;
  bool failed = false;
};
