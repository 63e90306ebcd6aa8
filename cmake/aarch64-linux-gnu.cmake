# 64-bit ARM Linux (Debian's arm64): Raspberry Pi OS 64-bit, ARM servers and NAS.
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(WOL_TRIPLET aarch64-linux-gnu)
set(WOL_QEMU qemu-aarch64-static)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
