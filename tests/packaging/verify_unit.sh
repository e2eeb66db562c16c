#!/bin/sh
# verify_unit.sh UNIT PROGRAM: checks the systemd unit with systemd-analyze verify, which needs no
# running systemd. verify also checks that the program the unit starts exists, so the unit is
# verified as a copy that starts PROGRAM (the one just built) in place of /usr/bin/vornmeter.
# Exit status: 0 verified, 1 a fault (printed), 77 skipped (no systemd-analyze).
set -u
unit=$1
program=$2

if ! command -v systemd-analyze >/dev/null 2>&1; then
    echo "SKIP: systemd-analyze is missing (Debian package systemd)"
    exit 77
fi

fail() {
    echo "FAIL: $*"
    exit 1
}

# What the package promises: the logger without a window, started again after a failure (a
# watchdog's end too).
grep -qx 'ExecStart=/usr/bin/vornmeter --headless' "$unit" || fail "$unit: no 'ExecStart=/usr/bin/vornmeter --headless'"
grep -qx 'Restart=on-failure' "$unit" || fail "$unit: no 'Restart=on-failure'"
# It tells systemd when it is ready and that it runs; a hung one is ended and started again.
grep -qx 'Type=notify' "$unit" || fail "$unit: no 'Type=notify'"
grep -q '^WatchdogSec=[1-9]' "$unit" || fail "$unit: no 'WatchdogSec='"

folder=$(mktemp -d) || fail "no temporary folder"
trap 'rm -rf "$folder"' EXIT
sed "s|^ExecStart=/usr/bin/vornmeter |ExecStart=$program |" "$unit" >"$folder/vornmeter.service"
# A user manager of its own for the check (the tests may run where no session exists).
mkdir -m 700 "$folder/runtime"
# verify reports most faults (an unknown key, a value it cannot read) as warnings with status 0:
# any output counts as a fault.
output=$(XDG_RUNTIME_DIR="$folder/runtime" systemd-analyze --user verify "$folder/vornmeter.service" 2>&1)
status=$?
[ $status -eq 0 ] && [ -z "$output" ] || fail "systemd-analyze verify (status $status): $output"
echo "verified: $unit"
