# Reads cmake/targets.txt, the table of every machine wol is built for.
#   wol_target(NAME)  sets WOL_<COLUMN> (WOL_TRIPLET, WOL_CPUS, ...) from the
#                     row of NAME: "" for "-", a list where it names several
#   wol_target_of(VARIABLE PROCESSOR)
#                     sets VARIABLE to the name of the Linux row of that
#                     processor, or ""
file(STRINGS ${CMAKE_CURRENT_LIST_DIR}/targets.txt wol_lines REGEX "^(# name |[^#])")
list(POP_FRONT wol_lines wol_columns)
string(REGEX REPLACE "^# name +" "name " wol_columns "${wol_columns}")
string(REGEX REPLACE " +" ";" wol_columns "${wol_columns}")

# The fields of the row of NAME, in VARIABLE; fails on a name the table lacks.
function(wol_row variable name)
  foreach(line ${wol_lines})
    string(REGEX REPLACE " +" ";" fields "${line}")
    list(GET fields 0 first)
    if(first STREQUAL name)
      set(${variable} ${fields} PARENT_SCOPE)
      return()
    endif()
  endforeach()
  message(FATAL_ERROR "No machine ${name} in cmake/targets.txt")
endfunction()

function(wol_target name)
  wol_row(fields ${name})
  foreach(column ${wol_columns})
    list(POP_FRONT fields value)
    string(TOUPPER ${column} column)
    string(REGEX REPLACE "^-$" "" value "${value}")
    string(REPLACE "," ";" value "${value}")
    set(WOL_${column} "${value}" PARENT_SCOPE)
  endforeach()
endfunction()

function(wol_target_of variable processor)
  set(${variable} "" PARENT_SCOPE)
  foreach(line ${wol_lines})
    string(REGEX REPLACE " +" ";" fields "${line}")
    list(GET fields 0 name)
    wol_target(${name})
    if(WOL_PROCESSOR STREQUAL processor AND NOT WOL_TRIPLET MATCHES "mingw")
      set(${variable} ${name} PARENT_SCOPE)
      return()
    endif()
  endforeach()
endfunction()
