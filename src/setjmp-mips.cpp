// wol's stand-in for the C library's _setjmp, in a static wol for MIPS.
// Debian's C library for MIPS saves the FPU registers in every setjmp, and
// its start-up calls _setjmp once, to mark where a cancelled or exiting
// thread unwinds to. The cores of most MIPS routers (24Kc, 74Kc, 1004Kc)
// have no FPU: a Linux built with its FPU emulator runs those instructions
// for them, but routers' firmware leaves the emulator out, and qemu-user
// has none, so there that one call would end wol with an illegal
// instruction before main. The linker sends every _setjmp of the link here
// (--wrap), and wol, with one thread that is never cancelled and never calls
// pthread_exit, makes only the start-up's: so that call saves nothing, and
// any other aborts at once, saying why.
#include <pthread.h>
#include <setjmp.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace {

bool called = false;

// The start-up's buffer is the shorter cancel buffer of a thread's unwind
// buffer, which begins with the registers' part of a jmp_buf.
constexpr size_t kStartupBuffer = sizeof(__pthread_unwind_buf_t{}.__cancel_jmp_buf[0]);
static_assert(sizeof(__jmp_buf) <= kStartupBuffer);

}  // namespace

extern "C" int __wrap__setjmp(void* buffer) {
  if (called) {
    static const char kMessage[] =
        "wol: a second _setjmp, which saves no registers on MIPS: aborted\n";
    if (write(STDERR_FILENO, kMessage, sizeof kMessage - 1) < 0) {
    }
    abort();
  }
  called = true;
  // Should anything jump back here all the same, the saved program counter
  // and stack pointer are 0: it faults at address 0 instead of running on.
  memset(buffer, 0, sizeof(__jmp_buf));
  return 0;  // what setjmp returns when it is called
}
