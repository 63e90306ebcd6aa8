# A README as the release files hold it. The source's opens with the two
# commands that build and test wol, which need its source tree: a reader of
# a release file needs installing and using first, so in the copy those
# commands (the first code block, with the paragraph that leads into it)
# move down, to where the README holds the comment
#   <!-- release
#   HEADING
#
#   NOTE
#   -->
# which becomes HEADING, NOTE and the commands.
#   release_readme(SOURCE OUTPUT)
function(release_readme source output)
  file(READ ${source} text)
  string(FIND "${text}" "\n```" block)
  string(FIND "${text}" "\n<!-- release\n" place)
  string(FIND "${text}" "\n-->\n" end REVERSE)
  if(block EQUAL -1 OR place EQUAL -1 OR end LESS place)
    message(FATAL_ERROR "${source}: no build commands, or no place for them")
  endif()
  string(SUBSTRING "${text}" 0 ${block} intro)
  string(FIND "${intro}" "\n\n" start REVERSE)
  math(EXPR start "${start} + 2")  # the paragraph that leads into the block
  string(SUBSTRING "${text}" ${start} -1 rest)
  string(FIND "${rest}" "\n```\n" fence)
  math(EXPR length "${fence} + 5")  # the commands, to the end of their block
  string(SUBSTRING "${rest}" 0 ${length} commands)
  math(EXPR after "${start} + ${length} + 1")  # past the empty line after them
  math(EXPR place "${place} + 1")
  math(EXPR section "${place} + 13")  # past "<!-- release\n"
  math(EXPR between "${place} - ${after}")
  math(EXPR section_length "${end} + 1 - ${section}")
  math(EXPR tail_start "${end} + 5")  # past "\n-->\n"
  string(SUBSTRING "${text}" 0 ${start} head)
  string(SUBSTRING "${text}" ${after} ${between} middle)
  string(SUBSTRING "${text}" ${section} ${section_length} heading_and_note)
  string(SUBSTRING "${text}" ${tail_start} -1 tail)
  string(CONCAT copy "${head}" "${middle}" "${heading_and_note}\n" "${commands}" "${tail}")
  set(old "")
  if(EXISTS ${output})
    file(READ ${output} old)
  endif()
  if(NOT old STREQUAL copy)
    file(WRITE ${output} "${copy}")
  endif()
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${source})
endfunction()
