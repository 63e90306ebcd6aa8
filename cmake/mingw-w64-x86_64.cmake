# 64-bit Windows 7 and later, and Windows 11 on ARM.
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(WOL_MINGW x86_64-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/debian-mingw.cmake)
