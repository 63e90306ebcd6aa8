#include <windows.h>
// shellapi.h needs windows.h first.
#include <shellapi.h>

#include "console.h"
#include "utf16-win32.h"

namespace {

void writeHandle(DWORD which, std::string_view text) {
  HANDLE handle = GetStdHandle(which);
  if (handle == INVALID_HANDLE_VALUE || handle == nullptr || text.empty()) return;
  DWORD mode;
  if (GetConsoleMode(handle, &mode)) {
    // A console takes UTF-16.
    std::wstring wide = toUtf16(text);
    DWORD written;
    WriteConsoleW(handle, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr);
    return;
  }
  while (!text.empty()) {
    DWORD written;
    if (!WriteFile(handle, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) ||
        written == 0) {
      return;  // nowhere left to report it
    }
    text.remove_prefix(written);
  }
}

}  // namespace

// A write to a closed pipe fails with ERROR_NO_DATA; nothing ends the process.
void ignoreBrokenPipes() {}

// The arguments come from the wide command line, so that any Unicode text
// arrives intact whatever the console's code page.
std::vector<std::string> commandLine(int, char**) {
  int count;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
  std::vector<std::string> args;
  for (int i = 0; wide && i < count; ++i) args.push_back(toUtf8(wide[i]));
  LocalFree(wide);
  return args;
}

void writeStdout(std::string_view text) { writeHandle(STD_OUTPUT_HANDLE, text); }

void writeStderr(std::string_view text) { writeHandle(STD_ERROR_HANDLE, text); }
