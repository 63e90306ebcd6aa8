# 64-bit IBM Z Linux (Debian's s390x): not a release, but the one 64-bit
# big-endian machine with a Debian cross compiler and qemu-user. The mips
# build is big-endian too, with 32-bit pointers and longs; here they are 64
# bits wide, as on x86-64, so a change that broke the byte order of the
# packet or the addresses fails a test at either width.
set(CMAKE_SYSTEM_PROCESSOR s390x)
set(WOL_TRIPLET s390x-linux-gnu)
set(WOL_QEMU qemu-s390x-static)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
