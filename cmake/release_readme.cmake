# README.md as the release files hold it. The source's opens with the two
# commands that build and test wol, which need its source tree: a reader of
# a release file needs installing and using first, so in the copy those
# commands move down, into a section of their own before "## Development".
#   release_readme(SOURCE OUTPUT)
function(release_readme source output)
  file(READ ${source} text)
  string(FIND "${text}" "\nOn a fresh Debian 12" start)
  string(FIND "${text}" "\n## Development\n" development)
  if(start EQUAL -1 OR development EQUAL -1)
    message(FATAL_ERROR "${source}: no build commands, or no Development section for them")
  endif()
  math(EXPR start "${start} + 1")
  string(SUBSTRING "${text}" ${start} -1 rest)
  string(FIND "${rest}" "\n```\n" fence)
  math(EXPR length "${fence} + 5")  # the commands, to the end of their block
  string(SUBSTRING "${rest}" 0 ${length} commands)
  math(EXPR after "${start} + ${length} + 1")  # past the empty line after them
  math(EXPR between "${development} - ${after}")
  string(SUBSTRING "${text}" 0 ${start} head)
  string(SUBSTRING "${text}" ${after} ${between} middle)
  string(SUBSTRING "${text}" ${development} -1 tail)
  string(CONCAT copy "${head}" "${middle}" "\n## Building from source\n\n"
    "These commands run in wol's source tree, which the release files do not hold.\n"
    "${commands}" "${tail}")
  set(old "")
  if(EXISTS ${output})
    file(READ ${output} old)
  endif()
  if(NOT old STREQUAL copy)
    file(WRITE ${output} "${copy}")
  endif()
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${source})
endfunction()
