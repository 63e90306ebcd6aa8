// Memory from the system, in pages of its own, for the program's allocator
// (cxx_runtime.cpp).
#pragma once

#include <cstddef>

// Pages that hold `size` bytes, zeroed, or nullptr when there are none.
void* systemPages(std::size_t size);

// Gives back pages that systemPages gave, with the same size.
void releasePages(void* pages, std::size_t size);
