// What wol takes of the C++ runtime, which is not linked into it: memory,
// and the functions by which the library's headers report a misuse or a
// failed allocation. wol throws and catches nothing (it is compiled without
// exceptions), so each of those ends the program, as an uncaught exception
// would, saying why.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "console.h"
#include "pages.h"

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

// Memory, without the C library's allocator, which would be a third of
// what wol takes of the C library. A run of a few addresses allocates a
// kilobyte or two: that comes from a first store in the program's zeroed
// data, with no system call, small enough to share its page with the
// other variables, which start-up touches anyway; a run that takes more
// has stores of the system's pages. A block is of a class, a power of two
// from 32 bytes to 4 KB, header included, and a freed one waits for the
// next block of its class; a larger one has pages of its own, given back
// when it is freed. The header says which.
constexpr size_t kHeader = alignof(std::max_align_t);
constexpr size_t kSmallest = 32, kLargest = 4096, kClasses = 8;
static_assert(kSmallest << (kClasses - 1) == kLargest);
constexpr size_t kStore = 65536;
alignas(kHeader) unsigned char firstStore[3072];
unsigned char* stored = firstStore;
unsigned char* storeEnd = firstStore + sizeof firstStore;
void* freed[kClasses];

// What a block's header holds: its class, or the size of its own pages,
// which is more than any class.
size_t& kindOf(unsigned char* block) { return *reinterpret_cast<size_t*>(block); }

unsigned char* smallBlock(size_t kind) {
  if (void* block = freed[kind]) {
    freed[kind] = *static_cast<void**>(block);
    return static_cast<unsigned char*>(block);
  }
  const size_t size = kSmallest << kind;
  if (static_cast<size_t>(storeEnd - stored) < size) {
    auto* store = static_cast<unsigned char*>(systemPages(kStore));
    if (!store) fail("out of memory");
    stored = store;
    storeEnd = store + kStore;
  }
  unsigned char* block = stored;
  stored += size;
  return block;
}

}  // namespace

void* operator new(std::size_t size) {
  unsigned char* block;
  if (size <= kLargest - kHeader) {
    size_t kind = 0;
    while ((kSmallest << kind) - kHeader < size) ++kind;
    block = smallBlock(kind);
    kindOf(block) = kind;
  } else {
    if (size > SIZE_MAX - kHeader) fail("out of memory");
    block = static_cast<unsigned char*>(systemPages(size + kHeader));
    if (!block) fail("out of memory");
    kindOf(block) = size + kHeader;
  }
  return block + kHeader;
}

void operator delete(void* memory) noexcept {
  if (!memory) return;
  unsigned char* block = static_cast<unsigned char*>(memory) - kHeader;
  const size_t kind = kindOf(block);
  if (kind < kClasses) {
    *reinterpret_cast<void**>(block) = freed[kind];
    freed[kind] = block;
  } else {
    releasePages(block, kind);
  }
}

void operator delete(void* memory, std::size_t) noexcept { operator delete(memory); }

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
