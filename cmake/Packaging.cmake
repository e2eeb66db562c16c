# The Debian package, built by CPack from the install rules (cmake/Install.cmake). scripts/package
# configures with -DCMAKE_INSTALL_PREFIX=/usr, builds and runs cpack; the package lands in the
# build folder as vornmeter_<version>_<architecture>.deb.
#
# Depends: the shared libraries the programs link (Qt 6 Core, Gui, Widgets, Network and what they need),
# found by dpkg-shlibdeps (package dpkg-dev; CPack also needs the program `file`), and the
# Japanese font that stands in for "ＭＳ Ｐゴシック". The platform plugins the program needs (xcb for
# X11 and XWayland, offscreen) ship in libqt6gui6, which the libraries bring in.

# The package installs where the programs were built to run: an installed vornmeter recognises
# its own bin folder (src/data/ProgramPaths.cpp).
set(CPACK_PACKAGING_INSTALL_PREFIX "${CMAKE_INSTALL_PREFIX}")
if(NOT CMAKE_INSTALL_PREFIX STREQUAL "/usr")
  message(STATUS "Debian package: built for ${CMAKE_INSTALL_PREFIX}; a Debian package belongs in "
                 "/usr (scripts/package configures -DCMAKE_INSTALL_PREFIX=/usr)")
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vornmeter)
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_VENDOR "Vornmeter team")
set(CPACK_PACKAGE_CONTACT "Vornmeter team <vornmeter@example.invalid>")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Vornmeter team <vornmeter@example.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "temperature logger for the Vorn serial thermometer")
string(CONCAT CPACK_PACKAGE_DESCRIPTION
  "Vornmeter measures a Vorn serial thermometer at a fixed interval from the\n"
  "notification area, appends every reading to a daily CSV log, rewrites one-line\n"
  "text files with the current temperature for other programs, and can switch the\n"
  "instrument's output from two thresholds. vornmeter-ports points the port names\n"
  "COM1 to COM9 at serial devices; vorn-sim simulates the instrument on a\n"
  "pseudo-terminal.")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# dpkg-shlibdeps appends the libraries' packages to this list.
# The chart's plotting library is named as well: dpkg-shlibdeps finds it too, but the Qt 6 build
# must be the one installed (libqcustomplot2.1 is the Qt 5 build).
# libmosquitto1 (MQTT publishing) is found by dpkg-shlibdeps as well; named so that it is there
# even where the package is built without it.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-ipafont-gothic, libqcustomplot2.1-qt6, libmosquitto1")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "xdg-utils") # View LOG opens the log with xdg-open
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_STRIP_FILES ON)
set(CPACK_OUTPUT_FILE_PREFIX "${PROJECT_BINARY_DIR}")

include(CPack)
