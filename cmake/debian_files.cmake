# Run by CPack on the package's files once they are installed in its
# staging directory, before it builds the .deb: what Debian's packaging
# tools (dh_installdocs, dh_installchangelogs, dh_compress, dh_strip) do.
# Gets the CPACK_JQT_ settings of cmake/install.cmake.
cmake_policy(SET CMP0007 NEW)
set(root ${CPACK_TEMPORARY_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX})
set(docdir ${root}/${CPACK_JQT_DOCDIR})
set(source ${CPACK_JQT_SOURCE_DIR})

# Compresses @a file in place as Debian does: best compression, and no
# name or time stamp inside, so the same file gives the same bytes.
function(CompressFile file)
  execute_process(COMMAND gzip -9nf ${file} RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "gzip failed on ${file}")
  endif()
endfunction()

# The copyright file in Debian's machine-readable form: its head, then the
# licence text of LICENSE as the Expat licence (Debian's name for MIT's)
# without its title and copyright line, each line indented, an empty line
# written " .". LICENSE itself goes: the copyright file takes its place.
file(READ ${source}/cmake/debian/copyright.head head)
file(STRINGS ${source}/LICENSE lines)
list(FILTER lines EXCLUDE REGEX "^(MIT License|Copyright .*)$")
set(body "")
set(started FALSE)
foreach(line IN LISTS lines)
  if(line STREQUAL "" AND NOT started)
    continue()
  endif()
  set(started TRUE)
  if(line STREQUAL "")
    string(APPEND body " .\n")
  else()
    string(APPEND body " ${line}\n")
  endif()
endforeach()
file(WRITE ${docdir}/copyright "${head}${body}")
file(REMOVE ${docdir}/LICENSE)

# The changelog of the package, whose latest entry must be this version.
file(STRINGS ${source}/cmake/debian/changelog top LIMIT_COUNT 1)
set(version ${CPACK_PACKAGE_VERSION}-${CPACK_DEBIAN_PACKAGE_RELEASE})
if(NOT top MATCHES "^jqt \\(${version}\\) ")
  message(FATAL_ERROR "cmake/debian/changelog: the latest entry is not "
                      "${version}: ${top}")
endif()
configure_file(${source}/cmake/debian/changelog ${docdir}/changelog.Debian
               COPYONLY)
CompressFile(${docdir}/changelog.Debian)

# What lintian need not say of this package, and why (in the file).
configure_file(${source}/cmake/debian/lintian-overrides
               ${root}/share/lintian/overrides/jqt COPYONLY)

file(GLOB pages ${root}/${CPACK_JQT_MANDIR}/man*/*)
foreach(page IN LISTS pages)
  if(NOT page MATCHES "\\.gz$")
    CompressFile(${page})
  endif()
endforeach()

# Stripped of symbols, and of the sections that only say which compiler
# made them.
file(GLOB programs ${root}/${CPACK_JQT_BINDIR}/*)
foreach(program IN LISTS programs)
  file(READ ${program} magic LIMIT 4 HEX)
  if(magic STREQUAL "7f454c46")
    execute_process(COMMAND ${CPACK_JQT_STRIP} --remove-section=.comment
                            --remove-section=.note ${program}
                    RESULT_VARIABLE failed)
    if(failed)
      message(FATAL_ERROR "strip failed on ${program}")
    endif()
  endif()
endforeach()
