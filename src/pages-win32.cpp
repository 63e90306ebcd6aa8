/*
 * Reserves and commits pages in one call; releasing ignores the size because MEM_RELEASE demands
 * 0.
 */
#include <windows.h>

#include "pages.h"

void* systemPages(std::size_t size) {
  return VirtualAlloc(nullptr, size, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
}

void releasePages(void* pages, std::size_t) { VirtualFree(pages, 0, MEM_RELEASE); }
