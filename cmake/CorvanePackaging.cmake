# One Debian package with both programs, the sound module, the desktop entry,
# the icons and the metainfo: `bash scripts/package.sh` (cpack -G DEB).
set(CORVANE_PACKAGE_MAINTAINER "Corvane packagers <corvane@localhost>"
  CACHE STRING "Maintainer field of the Debian package")

set(CPACK_GENERATOR "DEB")
set(CPACK_PACKAGE_NAME "corvane")
set(CPACK_PACKAGE_VENDOR "Corvane")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Desktop notifier for new articles of the service's blogs")
set(CPACK_PACKAGE_DESCRIPTION
  "corvane watches the blogs that the service hands out and announces each new article in a small note window (plimsor) at the lower right of the screen, from which the article is opened, the blog blocked or feedback given.")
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

include(CPack)
