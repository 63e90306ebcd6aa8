/* Makes the program's RELRO segment read-only once it is relocated, as a
 * dynamic loader does for the programs it loads: musl starts a static
 * program without. Linked into every program linked with musl
 * (cmake/musl.cmake), whose initializers run it before main; in C, for the
 * C programs among them, which have no C++ runtime to take. */
#include <link.h>
#include <stdint.h>
#include <sys/mman.h>
#include <unistd.h>

/* The pages wholly in the program's RELRO segment: the linker ends it on a
 * page boundary, and what precedes it on its first page is not writable. */
static int protectProgram(struct dl_phdr_info* program, size_t size, void* data) {
  (void)size;
  (void)data;
  const uintptr_t page = (uintptr_t)getpagesize();
  for (size_t i = 0; i < program->dlpi_phnum; ++i) {
    const ElfW(Phdr)* segment = &program->dlpi_phdr[i];
    if (segment->p_type != PT_GNU_RELRO) continue;
    const uintptr_t start = (program->dlpi_addr + segment->p_vaddr) & ~(page - 1);
    const uintptr_t end = (program->dlpi_addr + segment->p_vaddr + segment->p_memsz) & ~(page - 1);
    /* Nothing to tell if it fails: the program runs as it would have. */
    if (end > start) mprotect((void*)start, end - start, PROT_READ);
  }
  return 1; /* the program is the only object of a static link */
}

__attribute__((constructor)) static void protectRelocatedData(void) {
  dl_iterate_phdr(protectProgram, NULL);
}
