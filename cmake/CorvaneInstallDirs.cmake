# Where an install puts things. The programs go to bin; the note's sound module
# is private to them and goes where Debian keeps private modules, a folder of
# our own under the (multiarch) library folder. The programs find it relative
# to their own location, so an install that is staged or moved still works.
include(GNUInstallDirs)

set(CORVANE_MODULE_INSTALL_DIR "${CMAKE_INSTALL_LIBDIR}/corvane")
file(RELATIVE_PATH CORVANE_MODULE_DIR_FROM_BINDIR
  "${CMAKE_INSTALL_FULL_BINDIR}" "${CMAKE_INSTALL_FULL_LIBDIR}/corvane")

# The id under which software centres and the desktop know the main program:
# the name of its desktop entry and of its AppStream metainfo file.
set(CORVANE_APP_ID "com.tessaly.corvane")
