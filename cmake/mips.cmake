# What both byte orders of MIPS share. The static wol runs on the 24Kc, a
# core without an FPU. The unit tests are linked dynamically, and the C
# library's own start-up saves the FPU registers (see src/setjmp-mips.cpp,
# which only a static link can replace): they run on the 24Kf, the same
# core with an FPU.
set(WOL_CPU 24Kc)
set(WOL_UNIT_CPU 24Kf)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
