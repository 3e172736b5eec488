# What `cmake --install` puts where, and the Debian package made from it
# with `cpack -G DEB`.
set(CMAKE_INSTALL_DOCDIR share/doc/jqt CACHE PATH "Documentation")
include(GNUInstallDirs)

install(TARGETS JQT JQTComp jqt-find RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS jqt-edit RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(PROGRAMS scripts/jqt-import DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES man/JQT.1 man/JQTComp.1 man/jqt-edit.1 man/jqt-import.1
              man/jqt-find.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES man/JQT.5 DESTINATION ${CMAKE_INSTALL_MANDIR}/man5)
install(FILES README.md sample/JQT.SRC sample/JQH.SRC sample/JQT.IN
        DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(CPACK_PACKAGE_NAME jqt)
set(CPACK_PACKAGE_VENDOR "JQT")
set(CPACK_PACKAGE_CONTACT "JQT maintainers <jqt@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "puts a random tagline into a message (JQT tag inserter and compiler)")
set(CPACK_PACKAGE_DESCRIPTION
    "JQT picks a tag at random from a compiled tag library, avoiding the\n\
tags used most recently, and puts it in place of a marker line in a mail\n\
or news message; JQTComp compiles a library. Includes jqt-edit, an editor\n\
wrapper for mail and news clients, and jqt-import for fortune files.")
set(CPACK_DEBIAN_PACKAGE_SECTION mail)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
# The programs link the C++ runtime in, so dpkg-shlibdeps finds only the
# C library; the scripts need a POSIX shell and awk, always there on Debian.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_STRIP_FILES ON)
set(CPACK_GENERATOR DEB)
include(CPack)
