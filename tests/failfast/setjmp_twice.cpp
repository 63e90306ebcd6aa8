// Linked as the static wol for MIPS is, with its _setjmp stand-in: the C
// library's start-up makes the first call, this program the second, which
// must abort before it returns.
#include <setjmp.h>

#include <cstdio>

int main() {
  jmp_buf buffer;
  _setjmp(buffer);
  std::puts("the second _setjmp returned");
  return 0;
}
