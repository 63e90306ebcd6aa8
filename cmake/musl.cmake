# Static Linux programs against musl, the C library of OpenWrt and Alpine,
# built by the toolchain's own GCC: musl's headers and start files from
# Debian's multiarch musl-dev (scripts/install-deps.sh installs it for each
# machine), and, for C++, the headers of GCC's C++ library but none of its
# compiled code.
#   link_with_musl(TARGET)
# Everything else of how the target is built (warnings, hardening) comes
# from elsewhere; this only chooses the C library and the start files.

# musl's folders for this machine: Debian names them as the machine's
# multiarch triplet with musl for gnu (arm-linux-gnueabi: arm-linux-musleabi;
# i386-linux-gnu, of i686-linux-gnu's compiler: i386-linux-musl).
execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-multiarch
  OUTPUT_VARIABLE WOL_GNU_TRIPLET OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
string(REPLACE "-linux-gnu" "-linux-musl" WOL_MUSL_TRIPLET ${WOL_GNU_TRIPLET})
set(WOL_MUSL_INCLUDE /usr/include/${WOL_MUSL_TRIPLET})
set(WOL_MUSL_LIB /usr/lib/${WOL_MUSL_TRIPLET})
if(NOT EXISTS ${WOL_MUSL_LIB}/libc.a OR NOT EXISTS ${WOL_MUSL_INCLUDE}/stdio.h)
  message(FATAL_ERROR "No musl for ${WOL_MUSL_TRIPLET} in ${WOL_MUSL_LIB}: run scripts/install-deps.sh")
endif()

# A file of GCC's own, for this machine.
function(gcc_file variable name)
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${name}
    OUTPUT_VARIABLE path OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
  set(${variable} ${path} PARENT_SCOPE)
endfunction()
gcc_file(WOL_GCC_INCLUDE include)
gcc_file(WOL_LIBGCC libgcc.a)

# The C++ library's headers come first, so that theirs find musl's with
# #include_next; then musl's, then GCC's own (stddef.h and the like, which
# musl's replace). They are named here, as -isystem options: CMake leaves
# out of a command line the folders the compiler searches by itself (and,
# but for SHELL:, folds repeated options into one).
set(cxx_headers)
foreach(folder ${CMAKE_CXX_IMPLICIT_INCLUDE_DIRECTORIES})
  if(folder MATCHES "/c\\+\\+/")
    list(APPEND cxx_headers "SHELL:-isystem ${folder}")
  endif()
endforeach()
set(WOL_MUSL_COMPILE_OPTIONS -nostdinc
  "$<$<COMPILE_LANGUAGE:CXX>:${cxx_headers};SHELL:-include ${CMAKE_CURRENT_LIST_DIR}/musl_compat.h>"
  "SHELL:-isystem ${WOL_MUSL_INCLUDE}" "SHELL:-isystem ${WOL_GCC_INCLUDE}")

set(WOL_EXPORTS_NOTHING ${CMAKE_BINARY_DIR}/exports-nothing.map)
file(CONFIGURE OUTPUT ${WOL_EXPORTS_NOTHING} CONTENT "{ local: *; };\n")
# The read-only data first, in the read-only segment that holds the
# program's headers: a run reads both, and the kernel maps the data with the
# headers' page, where a segment of their own after the code (x86's layout)
# would be one more mapping and one more page fault. (Elsewhere headers,
# data and code share one segment.) .eh_frame holds only the end files'
# terminator: the program unwinds nothing.
set(WOL_RODATA_FIRST ${CMAKE_BINARY_DIR}/rodata-first.ld)
file(CONFIGURE OUTPUT ${WOL_RODATA_FIRST} CONTENT [[SECTIONS
{
  .rodata : { *(.rodata .rodata.* .gnu.linkonce.r.*) *(.eh_frame) }
}
INSERT BEFORE .init;
]])
function(link_with_musl target)
  set_target_properties(${target} PROPERTIES WOL_MUSL ON)
  # musl starts a static program with its RELRO segment writable.
  target_sources(${target} PRIVATE ${PROJECT_SOURCE_DIR}/src/relro-musl.c)
  target_link_options(${target} PRIVATE -Wl,-T,${WOL_RODATA_FIRST})
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${WOL_RODATA_FIRST})
  get_target_property(pie ${target} POSITION_INDEPENDENT_CODE)
  if(pie)
    # Static and position-independent: musl's rcrt1.o relocates the program
    # itself. Said to the linker: GCC's -static-pie is not known to every
    # machine's driver, and -static -pie gives a fixed address.
    set(start ${WOL_MUSL_LIB}/rcrt1.o)
    gcc_file(begin crtbeginS.o)
    gcc_file(end crtendS.o)
    target_link_options(${target} PRIVATE -static -Wl,-pie,--no-dynamic-linker,-z,text)
    # It exports nothing: each symbol left global would take a dynamic
    # symbol on MIPS, and its name, in the file.
    target_link_options(${target} PRIVATE -Wl,--version-script=${WOL_EXPORTS_NOTHING})
  else()
    set(start ${WOL_MUSL_LIB}/crt1.o)
    gcc_file(begin crtbeginT.o)
    gcc_file(end crtend.o)
    target_link_options(${target} PRIVATE -static)
  endif()
  target_compile_options(${target} PRIVATE ${WOL_MUSL_COMPILE_OPTIONS})
  # Every file linked is named, in the order the C runtime needs: the start
  # files before the program's objects, the end files after everything.
  target_link_options(${target} PRIVATE -nostdlib ${start} ${WOL_MUSL_LIB}/crti.o ${begin})
  target_link_libraries(${target} PRIVATE -Wl,--start-group ${WOL_MUSL_LIB}/libc.a ${WOL_LIBGCC}
    -Wl,--end-group ${end} ${WOL_MUSL_LIB}/crtn.o)
endfunction()
