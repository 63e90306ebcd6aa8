#include <windows.h>

#include <algorithm>

#include "console.h"
#include "os_error.h"
#include "unicode.h"
#include "utf16-win32.h"

// The C runtime's (msvcrt's) wide argument list: the same parse of the
// command line as the narrow one given to main, in UTF-16.
struct CrtStartupInfo {
  int newMode;
};
extern "C" int __wgetmainargs(int* argc, wchar_t*** argv, wchar_t*** env, int expandWildcards,
                              CrtStartupInfo* info);

namespace {

// The console of Windows 7 and earlier takes at most 64 KB in one call, less
// what else shares its buffer: longer text goes out in pieces of 16 KB,
// 8192 UTF-16 code units.
constexpr size_t kConsolePieceUnits = 8192;
// The longest pause between tries at a full non-blocking pipe, in ms.
constexpr DWORD kLongestPause = 16;

void writeHandle(DWORD which, std::string_view text) {
  HANDLE handle = GetStdHandle(which);
  if (handle == INVALID_HANDLE_VALUE || handle == nullptr || text.empty()) return;
  DWORD mode;
  if (GetConsoleMode(handle, &mode)) {
    // A console takes UTF-16.
    std::wstring wide = toUTF16(text);
    for (std::wstring_view rest = wide; !rest.empty();) {
      DWORD written;
      if (!WriteConsoleW(handle, rest.data(),
                         static_cast<DWORD>(utf16Piece(rest, kConsolePieceUnits)), &written,
                         nullptr) ||
          written == 0) {
        return;
      }
      rest.remove_prefix(written);
    }
    return;
  }
  // A pipe in PIPE_NOWAIT mode, as Cygwin's runtime may leave the pipes it
  // makes, takes what it has room for, and when full nothing, with success:
  // the rest follows once the reader has made room. It has no way to say
  // when that is, so the tries are spaced out, at most kLongestPause apart,
  // and cost no CPU meanwhile. A reader that has gone fails the write.
  DWORD pause = 1;
  while (!text.empty()) {
    DWORD written;
    if (!WriteFile(handle, text.data(), static_cast<DWORD>(text.size()), &written, nullptr)) {
      return;  // nowhere left to report it
    }
    if (written == 0) {
      Sleep(pause);
      pause = std::min(pause * 2, kLongestPause);
      continue;
    }
    pause = 1;
    text.remove_prefix(written);
  }
}

}  // namespace

// A write to a closed pipe fails with ERROR_NO_DATA; nothing ends the process.
void ignoreBrokenPipes() {}

// The arguments come from the wide command line, so that any Unicode text
// arrives intact whatever the console's code page. (SHELL32's
// CommandLineToArgvW would do too, but loading it costs more than the rest
// of the run.)
Error commandLine(int, char**, std::vector<std::string>* args) {
  int count = 0;
  wchar_t** wide = nullptr;
  wchar_t** env = nullptr;
  CrtStartupInfo info{0};
  // It fails only when it cannot allocate the list.
  if (__wgetmainargs(&count, &wide, &env, 0, &info) < 0) {
    return syscallError("__wgetmainargs", ERROR_NOT_ENOUGH_MEMORY);
  }
  std::vector<std::string> read;
  for (int i = 0; i < count; ++i) read.push_back(toUTF8(wide[i]));
  *args = std::move(read);
  return {};
}

void writeStdout(std::string_view text) { writeHandle(STD_OUTPUT_HANDLE, text); }

void writeStderr(std::string_view text) { writeHandle(STD_ERROR_HANDLE, text); }
