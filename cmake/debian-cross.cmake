# Cross-compiles for another Linux machine with Debian's cross compiler for
# WOL_TRIPLET; CTest runs what it builds under the matching qemu-user, given
# as WOL_QEMU (no binfmt registration is assumed). Included by the
# toolchain file of each machine.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_C_COMPILER ${WOL_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${WOL_TRIPLET}-g++)
set(CMAKE_FIND_ROOT_PATH /usr/${WOL_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
# -L: the target's C library, for the programs that are linked dynamically.
set(CMAKE_CROSSCOMPILING_EMULATOR ${WOL_QEMU} -L /usr/${WOL_TRIPLET})
