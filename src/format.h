// printf-style formatting of texts, integers and error values.
//
// Two verbs are special: %q prints its text in double quotes with escapes,
// and %% a percent sign. Any other verb (%s, %d, %v, %w, as the messages
// write them) prints its argument as it is: a text or an error's text
// unchanged, an integer in decimal.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <type_traits>

#include "error.h"

// One argument of a format: a text or an integer. Texts are borrowed, so an
// argument must not outlive the call it is passed to.
struct FormatArg {
  FormatArg(std::string_view s) : text(s) {}
  FormatArg(const char* s) : text(s) {}
  FormatArg(const Error& e) : text(e.text) {}
  template <typename T, std::enable_if_t<std::is_integral_v<T>, int> = 0>
  FormatArg(T n) : isInt(true), number(static_cast<int64_t>(n)) {}

  std::string_view text;
  bool isInt = false;
  int64_t number = 0;
};

std::string formatArgs(std::string_view format, std::initializer_list<FormatArg> args);

template <typename... Args>
std::string format(std::string_view fmt, const Args&... args) {
  return formatArgs(fmt, {FormatArg(args)...});
}

template <typename... Args>
Error errorf(std::string_view fmt, const Args&... args) {
  return Error{formatArgs(fmt, {FormatArg(args)...})};
}

// The text in double quotes: printable characters as they are, the rest escaped
// (\n, \xff for a control or invalid byte, \u00a0 or \U0001f600 otherwise).
std::string quote(std::string_view text);
