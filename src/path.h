// Path names.
#pragma once

#include <string_view>

// The last element of a path. "\" and "/" both separate elements, separators
// at the end are ignored, and a drive, share or device prefix is dropped.
std::string_view baseName(std::string_view path);
