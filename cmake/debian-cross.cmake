# Cross-compiles for another Linux machine with Debian's cross compiler for
# WOL_TRIPLET; CTest runs what it builds under the matching qemu-user, given
# as WOL_QEMU (no binfmt registration is assumed). Included by the
# toolchain file of each machine, which may name in WOL_CPU the weakest CPU
# model that wol must run on (qemu's default otherwise), and in WOL_UNIT_CPU
# another for the unit tests.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_C_COMPILER ${WOL_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${WOL_TRIPLET}-g++)
set(CMAKE_FIND_ROOT_PATH /usr/${WOL_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
# The end-to-end suites run the static wol on the weakest CPU model.
set(WOL_EMULATOR ${WOL_QEMU})
if(WOL_CPU)
  list(APPEND WOL_EMULATOR -cpu ${WOL_CPU})
endif()
if(NOT DEFINED WOL_UNIT_CPU)
  set(WOL_UNIT_CPU ${WOL_CPU})
endif()
# The unit tests are linked dynamically: -L gives qemu the target's C library.
set(CMAKE_CROSSCOMPILING_EMULATOR ${WOL_QEMU})
if(WOL_UNIT_CPU)
  list(APPEND CMAKE_CROSSCOMPILING_EMULATOR -cpu ${WOL_UNIT_CPU})
endif()
list(APPEND CMAKE_CROSSCOMPILING_EMULATOR -L /usr/${WOL_TRIPLET})
