// What the headers of GCC's C++ library take from the C library's, when the
// library they were configured for (glibc) is not the one compiled against
// (musl): the version test of glibc's features.h, and glibc's name for a
// locale. Included before everything else in a program built with musl.
#pragma once

#include <locale.h>

#define __GLIBC_PREREQ(major, minor) 0
typedef locale_t __locale_t;
