# A README as the release files hold it. The source's opens with the two
# commands that build and test wol, which need its source tree: a reader of
# a release file needs installing and using first, so in the copy those
# commands (the first code block, with the paragraph that leads into it)
# move down, into a section of their own just before BEFORE.
#   release_readme(SOURCE OUTPUT BEFORE HEADING NOTE)
function(release_readme source output before heading note)
  file(READ ${source} text)
  string(FIND "${text}" "\n```" block)
  string(FIND "${text}" "\n${before}\n" section)
  if(block EQUAL -1 OR section EQUAL -1)
    message(FATAL_ERROR "${source}: no build commands, or no \"${before}\" for them")
  endif()
  string(SUBSTRING "${text}" 0 ${block} intro)
  string(FIND "${intro}" "\n\n" start REVERSE)
  math(EXPR start "${start} + 2")  # the paragraph that leads into the block
  string(SUBSTRING "${text}" ${start} -1 rest)
  string(FIND "${rest}" "\n```\n" fence)
  math(EXPR length "${fence} + 5")  # the commands, to the end of their block
  string(SUBSTRING "${rest}" 0 ${length} commands)
  math(EXPR after "${start} + ${length} + 1")  # past the empty line after them
  math(EXPR section "${section} + 1")  # the heading itself
  math(EXPR between "${section} - ${after}")
  string(SUBSTRING "${text}" 0 ${start} head)
  string(SUBSTRING "${text}" ${after} ${between} middle)
  string(SUBSTRING "${text}" ${section} -1 tail)
  string(CONCAT copy "${head}" "${middle}" "${heading}\n\n${note}\n\n" "${commands}\n" "${tail}")
  set(old "")
  if(EXISTS ${output})
    file(READ ${output} old)
  endif()
  if(NOT old STREQUAL copy)
    file(WRITE ${output} "${copy}")
  endif()
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${source})
endfunction()
