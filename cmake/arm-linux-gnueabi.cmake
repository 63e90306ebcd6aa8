# 32-bit ARM Linux from ARMv5TE on, without floating-point hardware (Debian's
# armel): one static wol for every 32-bit ARM, the Raspberry Pi Zero and 1
# (ARMv6), ARMv5 NAS boxes, ARMv7 routers without VFP. A static program does
# not care how the system's libraries pass floating-point values, so the
# same file serves armhf systems too. Tested on the oldest core, ARM926EJ-S.
set(CMAKE_SYSTEM_PROCESSOR arm)
set(WOL_TRIPLET arm-linux-gnueabi)
set(WOL_QEMU qemu-arm-static)
set(WOL_CPU arm926)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
