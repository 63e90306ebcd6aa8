# Big-endian 32-bit MIPS Linux, MIPS32r2 (OpenWrt's mips_24kc: Qualcomm
# Atheros routers, and the 74Kc and 1004Kc cores of the same family). Tested
# on the 24Kc, which has no FPU.
set(CMAKE_SYSTEM_PROCESSOR mips)
set(WOL_TRIPLET mips-linux-gnu)
set(WOL_QEMU qemu-mips-static)
include(${CMAKE_CURRENT_LIST_DIR}/mips.cmake)
