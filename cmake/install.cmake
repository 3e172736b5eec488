# What `cmake --install` puts where, and the Debian package made from it
# (`cmake --workflow --preset package`, see CONTRIBUTING.md).
set(CMAKE_INSTALL_DOCDIR share/doc/jqt CACHE PATH "Documentation")
include(GNUInstallDirs)

install(TARGETS JQT JQTComp jqt-find jqt-add RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS jqt-edit RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(PROGRAMS scripts/jqt-import DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES man/JQT.1 man/JQTComp.1 man/jqt-edit.1 man/jqt-import.1
              man/jqt-find.1 man/jqt-add.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES man/JQT.5 DESTINATION ${CMAKE_INSTALL_MANDIR}/man5)
install(FILES sample/JQT.SRC sample/JQH.SRC sample/JQT.IN LICENSE
        DESTINATION ${CMAKE_INSTALL_DOCDIR})

# The README as it reads on an installed system: without the parts about
# the source tree and its scripts.
include(${CMAKE_CURRENT_LIST_DIR}/installed_readme.cmake)
WriteInstalledReadme(${PROJECT_SOURCE_DIR}/README.md
                     ${PROJECT_BINARY_DIR}/README.md)
install(FILES ${PROJECT_BINARY_DIR}/README.md
        DESTINATION ${CMAKE_INSTALL_DOCDIR})

# Bash completion: one script for every command, installed under each
# command's name, as bash-completion looks a command's script up by it.
# A new command: its name here, and its case in the script.
set(JQT_COMPLETED_COMMANDS JQT JQTComp jqt-edit jqt-find jqt-import jqt-add)
foreach(command IN LISTS JQT_COMPLETED_COMMANDS)
  install(FILES completion/jqt.bash RENAME ${command}
          DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)
endforeach()

set(CPACK_PACKAGE_NAME jqt)
set(CPACK_PACKAGE_VENDOR "The JQT Tagline System authors")
set(CPACK_PACKAGE_CONTACT
    "JQT Tagline System authors <jqt-maintainers@users.noreply.github.com>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "tagline inserter and compiler for mail and news messages")
set(CPACK_PACKAGE_DESCRIPTION
    "JQT picks a tag at random from a compiled tag library, avoiding the\n\
tags used most recently, and puts it in place of a marker line in a mail\n\
or news message, or into a message on its way through a pipe. JQTComp\n\
compiles a library from its source text. Includes jqt-edit, an editor\n\
wrapper for mail and news clients, jqt-find to search a library,\n\
jqt-add to add tags to one, jqt-import for fortune files, bash\n\
completion and a sample library.")
set(CPACK_DEBIAN_PACKAGE_SECTION mail)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The Debian revision of the package: the first number of each entry of
# cmake/debian/changelog, whose latest entry must name this version.
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# The package's programs load the system's C++ runtime (the package preset
# sets JQT_SHARED_CXX_RUNTIME), so dpkg-shlibdeps finds the C library and
# the C++ runtime; the scripts need a POSIX shell and awk, always there on
# Debian.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# What Debian's tools do to a package's files before it is built: the
# copyright file, the compressed changelog and man pages, the programs
# stripped (cmake/debian_files.cmake).
find_program(JQT_STRIP NAMES strip)
set(CPACK_JQT_SOURCE_DIR ${PROJECT_SOURCE_DIR})
set(CPACK_JQT_STRIP ${JQT_STRIP})
set(CPACK_JQT_DOCDIR ${CMAKE_INSTALL_DOCDIR})
set(CPACK_JQT_MANDIR ${CMAKE_INSTALL_MANDIR})
set(CPACK_JQT_BINDIR ${CMAKE_INSTALL_BINDIR})
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/debian_files.cmake)
set(CPACK_GENERATOR DEB)
include(CPack)
