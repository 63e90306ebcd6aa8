// What wol takes of the C++ runtime, which is not linked into it: memory,
// and the functions by which the library's headers report a misuse or a
// failed allocation. wol throws and catches nothing (it is compiled without
// exceptions), so each of those ends the program, as an uncaught exception
// would, saying why.
#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "console.h"

namespace {

[[noreturn]] void fail(const char* what) {
  // Should writing the message fail the same way, it is not tried again.
  static bool failing = false;
  if (!failing) {
    failing = true;
    static const char kPrefix[] = "wol: ";
    char line[256];
    size_t length = std::min(std::strlen(what), sizeof line - sizeof kPrefix);
    std::memcpy(line, kPrefix, sizeof kPrefix - 1);
    std::memcpy(line + sizeof kPrefix - 1, what, length);
    line[sizeof kPrefix - 1 + length] = '\n';
    writeStderr({line, sizeof kPrefix + length});
  }
  std::abort();
}

// A run allocates a few kilobytes, most of them at its start, and frees
// much of it in the order it allocated it: an arena in the program's zeroed
// data serves that with no system call, where the C library's malloc makes
// five to set itself up, a tenth of a run. A block freed while it is the
// last one taken is given back; other freed blocks of the arena stay
// unused, and what does not fit comes from malloc.
constexpr size_t kAlignment = alignof(std::max_align_t);
alignas(kAlignment) unsigned char arena[16384];
size_t taken = 0;

size_t rounded(size_t size) {
  return (std::max<size_t>(size, 1) + kAlignment - 1) & ~(kAlignment - 1);
}

bool inArena(const void* memory) {
  auto* byte = static_cast<const unsigned char*>(memory);
  return byte >= arena && byte < arena + sizeof arena;
}

}  // namespace

void* operator new(std::size_t size) {
  if (size <= sizeof arena - taken && rounded(size) <= sizeof arena - taken) {
    void* memory = arena + taken;
    taken += rounded(size);
    return memory;
  }
  if (void* memory = std::malloc(std::max<size_t>(size, 1))) return memory;
  fail("out of memory");
}

void operator delete(void* memory) noexcept {
  if (!inArena(memory)) std::free(memory);
}

void operator delete(void* memory, std::size_t size) noexcept {
  if (!inArena(memory)) {
    std::free(memory);
  } else if (static_cast<unsigned char*>(memory) + rounded(size) == arena + taken) {
    taken -= rounded(size);
  }
}

// In C++20, the library's headers leave no member of std::string to its
// compiled part but this one, from GCC 14 on: compiled here.
#if _GLIBCXX_RELEASE >= 14
template void std::string::_M_replace_cold(char*, size_type, const char*, const size_type,
                                           const size_type);
template void std::wstring::_M_replace_cold(wchar_t*, size_type, const wchar_t*, const size_type,
                                            const size_type);
#endif

namespace std {

void __throw_bad_alloc() { fail("out of memory"); }
void __throw_bad_array_new_length() { fail("out of memory"); }
void __throw_length_error(const char* what) { fail(what); }
void __throw_logic_error(const char* what) { fail(what); }
void __throw_out_of_range_fmt(const char* format, ...) { fail(format); }

}  // namespace std
