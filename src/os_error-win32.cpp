#include <windows.h>

#include "digits.h"
#include "os_error.h"
#include "utf16-win32.h"

namespace {

// The system's message for the code in one language, without its line end;
// empty when the system has none in that language.
std::string systemMessage(DWORD code, DWORD language) {
  wchar_t* message = nullptr;
  DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, language, reinterpret_cast<wchar_t*>(&message), 0, nullptr);
  while (length > 0 && (message[length - 1] == L'\n' || message[length - 1] == L'\r')) --length;
  std::string text = length > 0 ? toUTF8({message, length}) : "";
  LocalFree(message);
  return text;
}

}  // namespace

// The network layer speaks English whatever the user's language; a Windows
// without English resources gives its own language instead.
Error syscallError(std::string_view call, int code) {
  DWORD error = static_cast<DWORD>(code);
  std::string text = systemMessage(error, MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US));
  if (text.empty()) text = systemMessage(error, 0);
  if (text.empty()) text = "error " + decimal(error);
  return Error{std::string(call) + ": " + text};
}
