# Cross-building for 64-bit ARM (single-board computers) on a Debian amd64 machine with multiarch:
#   cmake -S . -B build-arm64 --toolchain cmake/aarch64-linux-gnu.cmake
# needs crossbuild-essential-arm64, the :arm64 development packages (scripts/lib/common.sh,
# ARM64_PACKAGES) and qemu-user, which runs the built test programs: ctest starts each one
# through CMAKE_CROSSCOMPILING_EMULATOR.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)

set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)

# Libraries and headers come from the arm64 side of the multiarch tree (/usr/lib/aarch64-linux-gnu,
# /usr/include); programs (moc, rcc, uic) from the build machine.
set(CMAKE_FIND_ROOT_PATH /usr/aarch64-linux-gnu /usr)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/aarch64-linux-gnu/pkgconfig:/usr/share/pkgconfig)

# Qt's host tools (moc, rcc, uic) are the build machine's, from its own Qt 6 packages.
set(QT_HOST_PATH /usr)
set(QT_HOST_PATH_CMAKE_DIR /usr/lib/x86_64-linux-gnu/cmake)

# The arm64 programs run under user-mode emulation; `-L /` (as QEMU_LD_PREFIX=/) lets qemu find the
# arm64 loader and libraries in the multiarch folders of this machine.
find_program(VORN_QEMU_AARCH64 qemu-aarch64)
if(VORN_QEMU_AARCH64)
  set(CMAKE_CROSSCOMPILING_EMULATOR "${VORN_QEMU_AARCH64};-L;/")
endif()

