// Conversions between UTF-8 and the UTF-16 of the Windows API.
#pragma once

#include <string>
#include <string_view>

// Invalid UTF-16 becomes U+FFFD.
std::string toUTF8(std::wstring_view text);

// Bytes that are not UTF-8 become U+FFFD.
std::wstring toUTF16(std::string_view text);
