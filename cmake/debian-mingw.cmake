# Cross-compiles for the Windows WOL_TARGET of cmake/targets.txt with
# Debian's MinGW-w64 for its triplet, in the win32 thread model: wol has one
# thread, and the posix model would link the winpthreads runtime into it
# for nothing.
include(${CMAKE_CURRENT_LIST_DIR}/targets.cmake)
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES WOL_TARGET)
wol_target(${WOL_TARGET})
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR ${WOL_PROCESSOR})
set(CMAKE_C_COMPILER ${WOL_TRIPLET}-gcc-win32)
set(CMAKE_CXX_COMPILER ${WOL_TRIPLET}-g++-win32)
set(CMAKE_RC_COMPILER ${WOL_TRIPLET}-windres)
