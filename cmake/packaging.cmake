# What "cmake --build <build> --target package" puts into the .deb: the program and postrake-cli
# in /usr/bin, postrake-cli's manual page in section 1, the window's
# icons in its data folder /usr/share/postrake (where it looks when they are not beside it) and in
# the hicolor theme, the desktop entry and the AppStream metainfo.
include(GNUInstallDirs)
# The package target builds everything first; CPack need not check it all a second time.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)

install(TARGETS postrake postrake-cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# Debian keeps manual pages compressed; gzip -n leaves out the time stamp, so the package's bytes
# do not change from one build to the next.
find_program(GZIP gzip REQUIRED)
add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/postrake-cli.1.gz
  COMMAND ${GZIP} -9 -n -c ${CMAKE_SOURCE_DIR}/cli/postrake-cli.1 > ${CMAKE_BINARY_DIR}/postrake-cli.1.gz
  DEPENDS ${CMAKE_SOURCE_DIR}/cli/postrake-cli.1)
add_custom_target(postrake_cli_manual ALL DEPENDS ${CMAKE_BINARY_DIR}/postrake-cli.1.gz)
install(FILES ${CMAKE_BINARY_DIR}/postrake-cli.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${CMAKE_SOURCE_DIR}/assets/gmail_icon.png ${CMAKE_SOURCE_DIR}/assets/gmail_icon.ico
        DESTINATION ${CMAKE_INSTALL_DATADIR}/postrake)
foreach(size 16 24 32 48 64 128 256)
  install(FILES ${CMAKE_SOURCE_DIR}/assets/hicolor/${size}.png
          DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
          RENAME org.example.Postrake.png)
endforeach()
install(FILES ${CMAKE_SOURCE_DIR}/assets/org.example.Postrake.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
# The release it names is the project's version, as --version, the About window and the package.
configure_file(${CMAKE_SOURCE_DIR}/assets/org.example.Postrake.metainfo.xml.in
               ${CMAKE_BINARY_DIR}/org.example.Postrake.metainfo.xml @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/org.example.Postrake.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME postrake)
set(CPACK_PACKAGE_VENDOR "The Postrake developers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Clean a Gmail mailbox in bulk over IMAP")
set(CPACK_PACKAGE_DESCRIPTION
    "Postrake finds messages by sender, size, date range, read state or folder over one IMAP\nsession and moves them to the Gmail trash in chunks. It never downloads a message body.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "The Postrake developers <contact@postrake.example.org>")
set(CPACK_DEBIAN_PACKAGE_SECTION mail)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE https://postrake.example.org)
# Dependencies as dpkg-shlibdeps finds them in the program's libraries.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
include(CPack)
