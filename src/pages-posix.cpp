/*
 * Maps private anonymous memory, which the kernel zeroes, and turns mmap's MAP_FAILED into
 * nullptr.
 */
#include <sys/mman.h>

#include "pages.h"

void* systemPages(std::size_t size) {
  void* pages = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  return pages == MAP_FAILED ? nullptr : pages;
}

void releasePages(void* pages, std::size_t size) { munmap(pages, size); }
