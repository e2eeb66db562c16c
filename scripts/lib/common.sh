# Shared by the scripts: where things are, and installing the Debian packages they need.
# Source it; it sets ROOT (the clone) and offers ensure_packages.

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
JOBS=$(nproc 2>/dev/null || echo 2)

# What building and testing need on a fresh Debian machine.
BUILD_PACKAGES=(cmake g++ make pkg-config qt6-base-dev libgl-dev libgtest-dev libgmock-dev
                locales-all fonts-ipafont-gothic clang-format libqcustomplot-dev libmosquitto-dev)
# What further tests need: systemd-analyze checks the systemd unit (no running systemd needed);
# the publishing tests start a real MQTT broker (with its clients) and a real Prometheus, and make
# TLS certificates with openssl.
TEST_PACKAGES=(systemd mosquitto mosquitto-clients prometheus openssl)
# What the benchmarks compare against: gnuplot draws the chart benchmark's year beside ours.
# The publishing benchmark runs a real MQTT broker.
BENCH_PACKAGES=(gnuplot-nox mosquitto mosquitto-clients)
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

# configure_and_build DIR [cmake options...]: an out-of-source build of the whole tree.
configure_and_build() {
    local dir=$1
    shift
    cmake -S "$ROOT" -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null &&
        cmake --build "$dir" -j "$JOBS"
}
