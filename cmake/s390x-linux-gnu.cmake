# 64-bit IBM Z Linux (Debian's s390x): not a release, but the one big-endian
# machine with a Debian cross compiler and qemu-user, so that a change that
# broke the byte order of the packet or the addresses fails a test.
set(CMAKE_SYSTEM_PROCESSOR s390x)
set(WOL_TRIPLET s390x-linux-gnu)
set(WOL_QEMU qemu-s390x-static)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
