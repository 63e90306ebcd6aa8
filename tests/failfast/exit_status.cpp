// Runs a command line and prints the whole 32-bit status it ended with, as
// a Windows parent sees it: a Linux parent of Wine sees only its low byte.
//   exit_status.exe COMMAND-LINE
#include <windows.h>

#include <cstdio>

int main() {
  // Everything after this program's own name, as it was written.
  wchar_t* line = GetCommandLineW();
  bool quoted = false;
  for (; *line && (quoted || (*line != L' ' && *line != L'\t')); ++line) {
    if (*line == L'"') quoted = !quoted;
  }
  while (*line == L' ' || *line == L'\t') ++line;
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process;
  if (!CreateProcessW(nullptr, line, nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                      &process)) {
    std::printf("CreateProcess failed: %lu\n", GetLastError());
    return 1;
  }
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD status;
  GetExitCodeProcess(process.hProcess, &status);
  std::printf("status 0x%08lx\n", status);
  return 0;
}
