# The Debian package, built by CPack from the install rules (cmake/Install.cmake). scripts/package
# configures with -DCMAKE_INSTALL_PREFIX=/usr, builds and runs cpack; the package lands in the
# build folder as vornmeter_<version>_<architecture>.deb.
#
# Depends: the shared libraries the programs and modules link (Qt 6 Core, Gui, Widgets, Network,
# the chart's QCustomPlot and what they need), found by dpkg-shlibdeps (package dpkg-dev; CPack
# also needs the program `file`), and the packages named below, which no program links.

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
# A cross build (cmake/aarch64-linux-gnu.cmake) packs for the board's architecture, not this
# machine's; dpkg-shlibdeps then needs DEB_HOST_ARCH=arm64 in its environment to read the programs
# with the cross objdump and find the arm64 libraries (scripts/package --arch arm64 sets it).
if(CMAKE_CROSSCOMPILING AND CMAKE_SYSTEM_PROCESSOR STREQUAL "aarch64")
  set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE arm64)
endif()
# dpkg-shlibdeps appends the libraries' packages to this list, so a library the programs link is
# not named here (it would be listed twice; the chart module's libqcustomplot2.1-qt6 comes that
# way). Named here:
# - fonts-ipafont-gothic, the Japanese font that stands in for "ＭＳ Ｐゴシック";
# - libmosquitto1, which publishing loads when it starts (src/publish/MosquittoLibrary.h), so no
#   program links it;
# - qt6-qpa-plugins, Qt's platform plugins beside those in libqt6gui6, which libqt6gui6 only
#   recommends: an install without recommends (a minimal system) leaves it out, and the window
#   then may find no platform plugin to start on.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "fonts-ipafont-gothic, libmosquitto1, qt6-qpa-plugins")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "xdg-utils") # View LOG opens the log with xdg-open
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_STRIP_FILES ON)
set(CPACK_OUTPUT_FILE_PREFIX "${PROJECT_BINARY_DIR}")

include(CPack)
