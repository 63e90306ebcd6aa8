/*
 * Copies strerror's text into the error at once, since a later call may overwrite it.
 */
#include <cstring>

#include "os_error.h"

Error syscallError(std::string_view call, int code) {
  return Error{std::string(call) + ": " + std::strerror(code)};
}
