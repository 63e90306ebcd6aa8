// The core of GCC's stack protector for Windows: the guard and what happens
// when a check fails. GCC's own (libssp) seeds the guard through
// CryptAcquireContext, which loads ADVAPI32, the RSA provider and a dozen
// DLLs more: several times the cost of the rest of a run. The checked calls
// of _FORTIFY_SOURCE (__memcpy_chk and the like) still come from libssp and
// end in __chk_fail here.
#include <intrin.h>
#include <windows.h>

#include <cstdint>

namespace {

// The process ends at once, without unwinding or running any handler, as
// Windows ends a process whose stack cookie is broken.
[[noreturn]] void failFast() {
  EXCEPTION_RECORD record{};
  record.ExceptionCode = STATUS_STACK_BUFFER_OVERRUN;
  record.ExceptionFlags = EXCEPTION_NONCONTINUABLE;
  RaiseFailFastException(&record, nullptr, 0);
  TerminateProcess(GetCurrentProcess(), STATUS_STACK_BUFFER_OVERRUN);
  __builtin_unreachable();
}

uint64_t mix(uint64_t state, uint64_t value) {  // splitmix64's finaliser
  uint64_t z = state ^ value;
  z += 0x9E3779B97F4A7C15;
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EB;
  return z ^ (z >> 31);
}

}  // namespace

extern "C" {

// The value every protected frame keeps beside its return address.
uintptr_t __stack_chk_guard;

[[noreturn]] void __stack_chk_fail() { failFast(); }
[[noreturn]] void __chk_fail() { failFast(); }

}  // extern "C"

namespace {

// Sets the guard before any other constructor and before main, as MSVC's
// runtime sets its stack cookie: from the performance counter, the
// processor's time-stamp counter, the time, the process and thread ids and
// the randomised addresses of the stack and the image. Not protected itself, since the guard
// changes under it. The lowest byte is zero, so that a runaway string copy stops there.
__attribute__((constructor(101), no_stack_protector)) void seedGuard() {
  LARGE_INTEGER counter;
  QueryPerformanceCounter(&counter);
  FILETIME now;
  GetSystemTimeAsFileTime(&now);
  uint64_t seed = mix(0, static_cast<uint64_t>(counter.QuadPart));
  seed = mix(seed, __rdtsc());
  seed = mix(seed, uint64_t{now.dwHighDateTime} << 32 | now.dwLowDateTime);
  seed = mix(seed, uint64_t{GetCurrentProcessId()} << 32 | GetCurrentThreadId());
  seed = mix(seed, reinterpret_cast<uintptr_t>(&counter));
  seed = mix(seed, reinterpret_cast<uintptr_t>(&seedGuard));
  __stack_chk_guard = static_cast<uintptr_t>(seed) & ~uintptr_t{0xFF};
}

}  // namespace
