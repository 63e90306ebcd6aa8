# 32-bit ARM Linux with hardware floating point (Debian's armhf, ARMv7 and
# later): Raspberry Pi OS 32-bit on the Pi 2 and later, older NAS boxes.
set(CMAKE_SYSTEM_PROCESSOR arm)
set(WOL_TRIPLET arm-linux-gnueabihf)
set(WOL_QEMU qemu-arm-static)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
