// Errors of failed system calls.
#pragma once

#include <string_view>

#include "error.h"

// The call's word, ": " and the system's message for the error code.
Error syscallError(std::string_view call, int code);
