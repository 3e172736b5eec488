# The README of an installed system, made from the one of the source tree.
#
# README.md marks what holds only in a source tree (its scripts, the build
# and test commands) with a line "<!-- source tree -->" before it and
# "<!-- end source tree -->" after it: that goes. What holds only on an
# installed system stands in an HTML comment that begins with a line
# "<!-- installed" and ends with a line "-->", hidden where the source
# tree's README is shown: it is shown, with @JQT_DOCDIR@ replaced by the
# documentation directory the sample files are installed in.

# Writes to @a to the installed form of the README @a from, and has CMake
# write it again whenever @a from changes.
function(WriteInstalledReadme from to)
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${from})
  file(READ ${from} text)
  set(begin "<!-- source tree -->\n")
  set(end "<!-- end source tree -->\n")
  while(TRUE)
    string(FIND "${text}" "${begin}" first)
    if(first EQUAL -1)
      break()
    endif()
    string(FIND "${text}" "${end}" last)
    if(last LESS first)
      message(FATAL_ERROR "${from}: \"${begin}\" without its end line")
    endif()
    string(LENGTH "${end}" endLength)
    math(EXPR after "${last} + ${endLength}")
    string(SUBSTRING "${text}" 0 ${first} head)
    string(SUBSTRING "${text}" ${after} -1 tail)
    set(text "${head}${tail}")
  endwhile()
  string(REGEX REPLACE "<!-- installed\n([^>]*)-->\n" "\\1" text "${text}")
  if(text MATCHES "<!-- (installed|source tree|end source tree)")
    message(FATAL_ERROR "${from}: a marker of the installed README is "
                        "malformed (an installed part may hold no \">\")")
  endif()
  string(REPLACE "@JQT_DOCDIR@" "${CMAKE_INSTALL_FULL_DOCDIR}" text "${text}")
  file(WRITE ${to} "${text}")
endfunction()
