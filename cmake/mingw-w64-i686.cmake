# 32-bit Windows 7 and later, and Windows 10 on ARM, which runs no 64-bit
# program for PCs. The 32-bit wol.exe runs on every 64-bit Windows too.
set(CMAKE_SYSTEM_PROCESSOR x86)
set(WOL_MINGW i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/debian-mingw.cmake)
