# Cross-compiles for the Linux machine WOL_TARGET of cmake/targets.txt with
# Debian's cross compiler for its triplet. CTest runs what it builds under
# its processor's qemu-user (no binfmt registration is assumed): the
# end-to-end suites run the static wol on the first of its CPU models, the
# unit tests on its unit_cpu, or that one too.
include(${CMAKE_CURRENT_LIST_DIR}/targets.cmake)
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES WOL_TARGET)
wol_target(${WOL_TARGET})
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR ${WOL_PROCESSOR})
set(CMAKE_C_COMPILER ${WOL_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${WOL_TRIPLET}-g++)
set(qemu qemu-${WOL_PROCESSOR}-static)
set(WOL_EMULATOR ${qemu})
set(CMAKE_CROSSCOMPILING_EMULATOR ${qemu})
if(WOL_CPUS)
  list(GET WOL_CPUS 0 cpu)
  list(APPEND WOL_EMULATOR -cpu ${cpu})
  if(NOT WOL_UNIT_CPU)
    set(WOL_UNIT_CPU ${cpu})
  endif()
endif()
if(WOL_UNIT_CPU)
  list(APPEND CMAKE_CROSSCOMPILING_EMULATOR -cpu ${WOL_UNIT_CPU})
endif()
# The unit tests are linked dynamically: -L gives qemu the target's C library.
list(APPEND CMAKE_CROSSCOMPILING_EMULATOR -L /usr/${WOL_TRIPLET})
