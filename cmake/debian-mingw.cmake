# Cross-compiles for Windows with Debian's MinGW-w64 for WOL_MINGW, the
# target triplet, which the toolchain file of each Windows names. The win32
# thread model: wol has one thread, and the posix model would link the
# winpthreads runtime into it for nothing.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_C_COMPILER ${WOL_MINGW}-gcc-win32)
set(CMAKE_CXX_COMPILER ${WOL_MINGW}-g++-win32)
set(CMAKE_RC_COMPILER ${WOL_MINGW}-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${WOL_MINGW})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
