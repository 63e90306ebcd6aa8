# 64-bit ARM Linux (Debian's arm64): Raspberry Pi OS 64-bit, ARM servers and NAS.
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(WOL_TRIPLET aarch64-linux-gnu)
set(WOL_QEMU qemu-aarch64-static)
# The Raspberry Pi 3's core, the oldest 64-bit ARM in use: ARMv8.0, without
# the atomics and pointer authentication later cores have.
set(WOL_CPU cortex-a53)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
