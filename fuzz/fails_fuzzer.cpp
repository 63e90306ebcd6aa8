// A target that fails on its first input, so that a test can see
// scripts/fuzz-all.sh report a failure and exit with it.
#include <cstddef>
#include <cstdint>

#include "check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t*, size_t) {
  CHECK(false);
  return 0;
}
