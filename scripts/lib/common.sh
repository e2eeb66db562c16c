# Shared by the scripts: where things are, and installing the Debian packages they need.
# Source it; it sets ROOT (the clone) and offers ensure_packages.

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
JOBS=$(nproc 2>/dev/null || echo 2)

# What building the program and running it (scripts/run, scripts/package) need on a fresh Debian
# machine; gzip makes the manual page.
PROGRAM_PACKAGES=(cmake g++ make pkg-config gzip qt6-base-dev libgl-dev libqcustomplot-dev libmosquitto-dev
                  fonts-ipafont-gothic)
# What building and testing everything needs besides.
BUILD_PACKAGES=("${PROGRAM_PACKAGES[@]}" libgtest-dev libgmock-dev locales-all clang-format)
# What further tests need: systemd-analyze checks the systemd unit (no running systemd needed);
# the publishing tests start a real MQTT broker (with its clients) and a real Prometheus, and make
# TLS certificates with openssl; the page's tests drive Debian's chromium headless through its
# DevTools protocol (python3-websocket).
TEST_PACKAGES=(systemd mosquitto mosquitto-clients prometheus openssl chromium python3-websocket)
# What the benchmarks compare against: gnuplot draws the chart benchmark's year beside ours.
# The publishing benchmark runs a real MQTT broker. The page's benchmarks draw in headless chromium,
# one of them with libjs-dygraphs.
BENCH_PACKAGES=(gnuplot-nox mosquitto mosquitto-clients python3-serial python3-paho-mqtt chromium python3-websocket
                libjs-dygraphs qt6-httpserver-dev qt6-websockets-dev libmicrohttpd-dev)
# What the arm64 cross build needs (scripts/test-arm64, scripts/package --arch arm64): the cross
# compilers, the arm64 builds of the libraries the programs and tests link (a library the program
# links goes here as its :arm64 -dev package), and qemu-user, which runs the arm64 test programs.
ARM64_PACKAGES=(crossbuild-essential-arm64 qemu-user
                qt6-base-dev:arm64 libgl-dev:arm64 libqcustomplot-dev:arm64
                libgtest-dev:arm64 libgmock-dev:arm64 libmosquitto-dev:arm64)
# What the tests under a real X server need (notification area, clicks, a window manager).
DESKTOP_PACKAGES=(xvfb xauth trayer xdotool openbox x11-utils)

# ensure_packages PKG...: installs the missing ones with apt-get when run as root; otherwise
# names them and stops.
ensure_packages() {
    local missing=()
    local pkg
    for pkg in "$@"; do
        dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed" || missing+=("$pkg")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    if [ "$(id -u)" -eq 0 ]; then
        echo "Installing: ${missing[*]}"
        export DEBIAN_FRONTEND=noninteractive
        apt-get update -qq || { echo "apt-get update failed" >&2; return 1; }
        apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null ||
            { echo "apt-get install failed for: ${missing[*]}" >&2; return 1; }
    else
        echo "Missing Debian packages. Install them with:" >&2
        echo "  sudo apt-get install ${missing[*]}" >&2
        return 1
    fi
}

# The arm64 build's options, shared by scripts/test-arm64 and scripts/package --arch arm64 so that
# both use one build folder (build-arm64): the release the package ships is the one tested. Only
# what runs without a display is built: no window test programs, no desktop tests, no benchmarks.
ARM64_CMAKE_OPTIONS=(--toolchain "$ROOT/cmake/aarch64-linux-gnu.cmake" -DCMAKE_BUILD_TYPE=Release
                     -DCMAKE_INSTALL_PREFIX=/usr -DVORN_BUILD_WINDOW_TESTS=OFF -DVORN_BUILD_BENCHMARKS=OFF)

# ensure_arm64_packages: adds arm64 to dpkg's architectures when it is missing (as root), then
# installs ARM64_PACKAGES like ensure_packages.
ensure_arm64_packages() {
    if ! dpkg --print-foreign-architectures | grep -qx arm64; then
        if [ "$(id -u)" -ne 0 ]; then
            echo "Debian's arm64 packages are not enabled. Enable them with:" >&2
            echo "  sudo dpkg --add-architecture arm64 && sudo apt-get update" >&2
            return 1
        fi
        echo "Adding the arm64 architecture to dpkg"
        dpkg --add-architecture arm64
        # ensure_packages runs apt-get update before it installs, which reads arm64's lists too.
    fi
    ensure_packages "${ARM64_PACKAGES[@]}"
}

# configure_build DIR [cmake options...]: configures an out-of-source build; its own messages are not shown,
# warnings and errors are.
configure_build() {
    local dir=$1
    shift
    cmake -S "$ROOT" -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
}

# configure_and_build DIR [cmake options...]: an out-of-source build of the whole tree. Tests, window
# tests and benchmarks are switched on here each time unless the options given say otherwise (the
# last -D of a name wins), so a folder that scripts/run configured without them builds them again.
configure_and_build() {
    local dir=$1
    shift
    configure_build "$dir" -DVORN_BUILD_TESTS=ON -DVORN_BUILD_WINDOW_TESTS=ON -DVORN_BUILD_BENCHMARKS=ON "$@" &&
        cmake --build "$dir" -j "$JOBS"
}
