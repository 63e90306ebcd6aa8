# Little-endian 32-bit MIPS Linux, MIPS32r2 (OpenWrt's mipsel_24kc: MediaTek
# MT7621 and MT76x8 routers, and the 74Kc and 1004Kc cores of the same
# family). Tested on the 24Kc, which has no FPU.
set(CMAKE_SYSTEM_PROCESSOR mipsel)
set(WOL_TRIPLET mipsel-linux-gnu)
set(WOL_QEMU qemu-mipsel-static)
include(${CMAKE_CURRENT_LIST_DIR}/mips.cmake)
