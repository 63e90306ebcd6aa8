// wol's stand-in for the C++ runtime's demangler. The runtime calls it only
// to name the type of an exception that nobody catches, in its message
// before it aborts; the real one, with the formatted printing it needs, is
// a third of the runtime linked into wol and is mapped at every start. wol
// throws and catches nothing, so only running out of memory can end it that
// way, and the message then names the type as the compiler wrote it
// ("St9bad_alloc"). The linker sends the runtime's calls here (--wrap).
#include <cstddef>

extern "C" char* __wrap___cxa_demangle(const char*, char*, std::size_t*, int* status) {
  if (status) *status = -2;  // as for a name that is not a mangled one
  return nullptr;
}
