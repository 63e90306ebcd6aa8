# What both byte orders of MIPS share. The static wol runs on the 24Kc, a
# core without an FPU, as most MIPS routers have. The unit tests are linked
# dynamically, against glibc, whose start-up saves the FPU registers: they
# run on the 24Kf, the same core with an FPU.
set(WOL_CPU 24Kc)
set(WOL_UNIT_CPU 24Kf)
# Pages of 4 KiB, which the kernels of MIPS routers use, rather than
# binutils' 64 KiB for MIPS, which lets a program load on kernels with pages
# of 16 or 64 KiB too but pads it to twice its size. Such kernels run
# MIPS64 desktops and servers, not what wol is for.
set(WOL_PAGE_SIZE 4096)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
