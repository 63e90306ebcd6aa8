#include <windows.h>

#include "os_error.h"
#include "utf16-win32.h"

Error syscallError(std::string_view call, int code) {
  wchar_t* message = nullptr;
  DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, static_cast<DWORD>(code), 0, reinterpret_cast<wchar_t*>(&message), 0, nullptr);
  while (length > 0 && (message[length - 1] == L'\n' || message[length - 1] == L'\r')) --length;
  std::string text = length > 0 ? toUtf8({message, length})
                                : "error " + std::to_string(static_cast<unsigned long>(code));
  LocalFree(message);
  return Error{std::string(call) + ": " + text};
}
