// Copies as many bytes as its argument says into a 16-byte buffer through
// the checked memcpy of _FORTIFY_SOURCE. Built like wol.exe, its protector
// runtime included, it must end in the copy, printing nothing after the
// fault and running no exit handler.
#include <windows.h>

#include <cstdlib>
#include <cstring>

namespace {

void say(const char* text) {
  DWORD written;
  WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), text, static_cast<DWORD>(std::strlen(text)), &written,
            nullptr);
}

const char kSource[256] = "the bytes to copy";

__attribute__((noinline)) void keep(const char* bytes) {
  *static_cast<const volatile char*>(bytes);
}

}  // namespace

int main(int argc, char** argv) {
  std::atexit([] { say("exit handler\n"); });
  say("before\n");
  char buffer[16];
  std::memcpy(buffer, kSource, argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 0);
  keep(buffer);
  say("after\n");
  return 0;
}
