// Writes past a stack buffer as far as its argument says, in a function the
// stack protector guards, with a line before and after. Built like wol.exe,
// its protector runtime included, it must end at the return, printing nothing
// after the fault and running no exit handler.
#include <windows.h>

#include <cstdlib>
#include <cstring>

namespace {

void say(const char* text) {
  DWORD written;
  WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), text, static_cast<DWORD>(std::strlen(text)), &written,
            nullptr);
}

__attribute__((noinline)) void fill(volatile char* end, int count) {
  char buffer[16];
  for (int i = 0; i < count; ++i) buffer[i] = 'x';
  *end = buffer[count / 2];
}

}  // namespace

int main(int argc, char** argv) {
  std::atexit([] { say("exit handler\n"); });
  say("before\n");
  volatile char sink;
  fill(&sink, argc > 1 ? std::atoi(argv[1]) : 0);
  say("after\n");
  return 0;
}
