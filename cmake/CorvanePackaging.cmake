# One Debian package with both programs, the sound module, the desktop entry,
# the icons, the metainfo and the manual pages: `bash scripts/package.sh`
# (cpack -G DEB). Its release build carries Debian's hardening flags, which
# package.sh takes from dpkg-buildflags; this file adds what the package must
# hold beside the programs.
set(corvane_default_maintainer "Corvane maintainers <corvane@tessaly.com>")
set(CORVANE_PACKAGE_MAINTAINER "${corvane_default_maintainer}"
  CACHE STRING "Maintainer field of the Debian package and its changelog")
# Trees configured before the project had an address keep the placeholder
# that stood here, which no mail reaches; it is no one's choice to keep.
if(CORVANE_PACKAGE_MAINTAINER STREQUAL "Corvane packagers <corvane@localhost>")
  set(CORVANE_PACKAGE_MAINTAINER "${corvane_default_maintainer}"
    CACHE STRING "Maintainer field of the Debian package and its changelog" FORCE)
endif()

set(CPACK_GENERATOR "DEB")
set(CPACK_PACKAGE_NAME "corvane")
set(CPACK_PACKAGE_VENDOR "Corvane")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
# Debian's form: the synopsis line (CPack puts the summary first), then an
# extended description whose lines stay within 80 columns (CPack indents each
# by one blank).
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "desktop notifier for new articles of a blog service's blogs")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
  "corvane watches the blogs that a blog-promotion service hands out: it asks
the service for the next blog, filters it by words, language and blocked
blogs, reads its feed (RSS 2.0, RSS 1.0, Atom or JSON Feed, over http or
https) and announces each new article in a small note at the lower right
of the screen (plimsor).
From the note the article is opened in the web browser, the blog blocked
or feedback given to the service.
.
The window, the notes and the status lines are in Chinese. The program
can start with the desktop session from its tray icon's menu.")
set(CPACK_PACKAGE_CONTACT "${CORVANE_PACKAGE_MAINTAINER}")
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGING_INSTALL_PREFIX "${CMAKE_INSTALL_PREFIX}")

set(CPACK_DEBIAN_FILE_NAME "DEB-DEFAULT")
set(CPACK_DEBIAN_PACKAGE_SECTION "net")
set(CPACK_DEBIAN_PACKAGE_PRIORITY "optional")
# The libraries come from the binaries (dpkg-shlibdeps). What they load only at
# run time is named here: Qt's platform plugins (X11, Wayland) are no link
# dependency, the Chinese texts need a CJK font, the note's sound needs a
# media backend, and the desktop's proxy settings are read through libproxy,
# opened at the first request.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-noto-cjk, gstreamer1.0-plugins-base, libproxy1v5")

# Debian's documentation of the package: the machine-readable copyright file,
# and the changelog, compressed as Debian keeps it.
set(corvane_changelog ${CMAKE_BINARY_DIR}/packaging/changelog)
configure_file(${PROJECT_SOURCE_DIR}/packaging/changelog.in ${corvane_changelog} @ONLY)
find_program(CORVANE_GZIP gzip REQUIRED)
add_custom_command(OUTPUT ${corvane_changelog}.gz
  COMMAND ${CORVANE_GZIP} -9nkf ${corvane_changelog}
  DEPENDS ${corvane_changelog}
  VERBATIM)
add_custom_target(corvane_changelog ALL DEPENDS ${corvane_changelog}.gz)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/copyright ${corvane_changelog}.gz
  DESTINATION ${CMAKE_INSTALL_DOCDIR})
# The example skin, for users who install the package rather than build the
# tree: docs/skins.md tells them where to copy it from.
install(FILES ${PROJECT_SOURCE_DIR}/skins/example.skn
  DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)

include(CPack)
