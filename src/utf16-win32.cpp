/*
 * Converts in two passes: the first call, given no buffer, returns the length to allocate, and the
 * second fills the string. Empty text returns early, since the Windows calls fail on a length of
 * zero.
 */
#include "utf16-win32.h"

#include <windows.h>

std::string toUTF8(std::wstring_view text) {
  if (text.empty()) return "";
  int length = static_cast<int>(text.size());
  int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), length, nullptr, 0, nullptr, nullptr);
  std::string out(size, '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), length, out.data(), size, nullptr, nullptr);
  return out;
}

std::wstring toUTF16(std::string_view text) {
  if (text.empty()) return L"";
  int length = static_cast<int>(text.size());
  int size = MultiByteToWideChar(CP_UTF8, 0, text.data(), length, nullptr, 0);
  std::wstring out(size, L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), length, out.data(), size);
  return out;
}
