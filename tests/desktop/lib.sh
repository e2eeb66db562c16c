# Shared by the tests on a real X server: a private X display with a window manager and a
# notification area, the simulated instrument, a copy of the program per run, window queries
# and checks that print ok/FAIL. Source it from a bash script.
#
# Everything started here is remembered by process id and ended by cleanup_desktop (installed as
# the EXIT trap by start_session). Waits are polls with short sleeps and an overall time-out.

DESKTOP_TESTS_DIR=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
FAILURES=0
STARTED_PIDS=()
WORK=""

# ---- Output ---------------------------------------------------------------------------------

ok() { printf '  ok    %s\n' "$*"; }
fail() { printf '  FAIL  %s\n' "$*"; FAILURES=$((FAILURES + 1)); }
section() { printf '\n== %s\n' "$*"; }
# Stops the whole test: something it needs could not be set up.
die() { printf 'ERROR: %s\n' "$*" >&2; exit 2; }

# check DESC CMD...: CMD must succeed now.
check() {
    local desc=$1
    shift
    if "$@"; then ok "$desc"; else fail "$desc"; fi
}

# poll TIMEOUT CMD...: runs CMD every 0.1 s until it succeeds (status 0) or TIMEOUT seconds pass
# (status 1).
poll() {
    local timeout=$1
    shift
    local deadline=$((SECONDS + timeout))
    while :; do
        "$@" && return 0
        [ $SECONDS -ge $deadline ] && return 1
        sleep 0.1
    done
}

# within TIMEOUT DESC CMD...: CMD must succeed within TIMEOUT seconds.
within() {
    local timeout=$1 desc=$2
    shift 2
    if poll "$timeout" "$@"; then ok "$desc"; else fail "$desc (not within ${timeout} s)"; fi
}

# holds_for SECONDS DESC CMD...: CMD must succeed at every poll during SECONDS seconds. Used where
# the expected result is that nothing happens, which can only be shown by waiting a while.
holds_for() {
    local duration=$1 desc=$2
    shift 2
    local end=$((SECONDS + duration))
    while [ $SECONDS -lt $end ]; do
        if ! "$@"; then
            fail "$desc (broke after less than ${duration} s)"
            return 0
        fi
        sleep 0.1
    done
    ok "$desc"
}

# require PROGRAM:PACKAGE...: every program must be on PATH; otherwise names the packages.
require() {
    local missing=() pair
    for pair in "$@"; do
        command -v "${pair%%:*}" >/dev/null 2>&1 || missing+=("${pair#*:}")
    done
    if [ ${#missing[@]} -gt 0 ]; then
        printf 'ERROR: programs missing. Install the Debian packages: %s\n' "$(printf '%s\n' "${missing[@]}" | sort -u | tr '\n' ' ')" >&2
        printf '  (scripts/test installs them: apt-get install %s)\n' "$(printf '%s\n' "${missing[@]}" | sort -u | tr '\n' ' ')" >&2
        exit 2
    fi
}

# ---- Processes ------------------------------------------------------------------------------

# Ends one process started here: SIGTERM, then SIGKILL if it is still there after 3 s.
end_process() {
    local pid=$1
    kill -0 "$pid" 2>/dev/null || { wait "$pid" 2>/dev/null; return 0; }
    kill -TERM "$pid" 2>/dev/null
    poll 3 eval "! kill -0 $pid 2>/dev/null" || kill -KILL "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
    return 0
}

cleanup_desktop() {
    local status=$?
    local i
    # Newest first: the program before its instrument, the window manager before the X server.
    for ((i = ${#STARTED_PIDS[@]} - 1; i >= 0; i--)); do
        end_process "${STARTED_PIDS[$i]}"
    done
    if [ -n "$WORK" ] && [ -d "$WORK" ]; then
        if [ "${KEEP_DESKTOP_WORK:-0}" = 1 ] || [ $FAILURES -gt 0 ]; then
            echo "Files of this run kept in $WORK"
        else
            rm -rf "$WORK"
        fi
    fi
    exit $status
}

forget_pid() {
    local pid=$1 kept=() p
    for p in "${STARTED_PIDS[@]}"; do [ "$p" = "$pid" ] || kept+=("$p"); done
    STARTED_PIDS=("${kept[@]}")
}

# Makes the run's folder and installs the clean-up.
start_session() {
    WORK=$(mktemp -d "${TMPDIR:-/tmp}/vorn-desktop.XXXXXX") || die "cannot make a temporary folder"
    trap cleanup_desktop EXIT
    trap 'exit 130' INT
    trap 'exit 143' TERM
    export XDG_RUNTIME_DIR="$WORK/runtime"
    mkdir -m 700 "$XDG_RUNTIME_DIR"
    # The program's icon goes to the X notification area (XEmbed), not to a D-Bus tray watcher
    # that a session bus of the caller might offer.
    unset DBUS_SESSION_BUS_ADDRESS
    export QT_QPA_PLATFORM=xcb
    # A sanitizer build reports leaks at exit, which fails the exit status checks: the suite's
    # suppressions plus those of system libraries that only a real X session loads.
    cat "$DESKTOP_TESTS_DIR/../lsan.supp" "$DESKTOP_TESTS_DIR/lsan.supp" >"$WORK/lsan.supp" 2>/dev/null
    export LSAN_OPTIONS="${LSAN_OPTIONS:+$LSAN_OPTIONS:}suppressions=$WORK/lsan.supp"
}

# Starts Xvfb on a display number it picks itself (-displayfd), 1024 x 768, and sets DISPLAY.
start_xserver() {
    local fdfile="$WORK/display"
    : >"$fdfile"
    Xvfb -displayfd 9 -screen 0 1024x768x24 -nolisten tcp 9>"$fdfile" >"$WORK/xvfb.log" 2>&1 &
    STARTED_PIDS+=($!)
    poll 15 test -s "$fdfile" || die "Xvfb did not start (see $WORK/xvfb.log)"
    export DISPLAY=":$(tr -d '[:space:]' <"$fdfile")"
    poll 10 xdpyinfo >/dev/null 2>&1 || die "the X server on $DISPLAY does not answer"
}

wm_running() { xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; }

start_window_manager() {
    local attempt pid
    # A second attempt when the first does not come up (seen once on a loaded machine); the
    # failure shows openbox's own words, since the run's folder is gone afterwards.
    for attempt in 1 2; do
        openbox --sm-disable >"$WORK/openbox.log" 2>&1 &
        pid=$!
        STARTED_PIDS+=($pid)
        poll 30 wm_running && return 0
        echo "openbox did not start (attempt $attempt):" >&2
        sed 's/^/  openbox: /' "$WORK/openbox.log" >&2
        kill "$pid" 2>/dev/null || true
        forget_pid "$pid"
    done
    die "openbox did not start"
}

tray_owned() { [ "$("$DESKTOP_TESTS_DIR/xquery.py" tray-owner 2>/dev/null)" != "0x0" ]; }
tray_unowned() { ! tray_owned; }

TRAYER_PID=""
start_tray() {
    trayer --edge top --align right --widthtype request --height 24 >"$WORK/trayer.log" 2>&1 &
    TRAYER_PID=$!
    STARTED_PIDS+=($TRAYER_PID)
    poll 15 tray_owned || die "trayer did not take the notification area (see $WORK/trayer.log)"
}

stop_tray() {
    [ -n "$TRAYER_PID" ] || return 0
    end_process "$TRAYER_PID"
    forget_pid "$TRAYER_PID"
    TRAYER_PID=""
    poll 10 tray_unowned || die "the notification area is still owned after trayer ended"
}

# Starts the simulated instrument; SIM_PTY is its terminal.
SIM_PID=""
SIM_PTY=""
start_simulator() {
    local sim=$1
    "$sim" --quiet >"$WORK/sim.out" 2>"$WORK/sim.err" &
    SIM_PID=$!
    STARTED_PIDS+=($SIM_PID)
    poll 10 test -s "$WORK/sim.out" || die "vorn-sim printed no terminal path (see $WORK/sim.err)"
    SIM_PTY=$(head -n 1 "$WORK/sim.out")
    [ -e "$SIM_PTY" ] || die "vorn-sim's terminal $SIM_PTY does not exist"
}

# start_program NAME PROGRAM INI_TEXT: copies PROGRAM as NAME/vornmeter into the run's folder,
# writes its settings file beside it (INI_TEXT, lines ended by CR LF) and starts it there.
# Sets VM_PID and VM_DIR.
VM_PID=""
VM_DIR=""
start_program() {
    local name=$1 program=$2 ini=$3
    VM_DIR="$WORK/$name"
    mkdir -p "$VM_DIR"
    cp "$program" "$VM_DIR/vornmeter"
    # A start with a window loads the windows' module from beside the program.
    cp "$(dirname "$program")/vornmeter-window.so" "$VM_DIR/vornmeter-window.so"
    printf '%s' "$ini" | sed 's/$/\r/' >"$VM_DIR/vornmeter.ini"
    (cd "$VM_DIR" && exec ./vornmeter >"$VM_DIR/stdout.log" 2>"$VM_DIR/stderr.log") &
    VM_PID=$!
    STARTED_PIDS+=($VM_PID)
}

program_running() { kill -0 "$VM_PID" 2>/dev/null; }

# wait_program_exit TIMEOUT: waits for the program to end; sets VM_STATUS to its exit status, or
# to "timeout" when it still runs (it is then killed).
VM_STATUS=""
wait_program_exit() {
    if poll "$1" eval '! program_running'; then
        wait "$VM_PID"
        VM_STATUS=$?
    else
        VM_STATUS=timeout
        end_process "$VM_PID"
    fi
    forget_pid "$VM_PID"
}

# ---- Windows --------------------------------------------------------------------------------

# The program's top-level windows titled "Vorn meter ...", one id (decimal) a line.
main_window_ids() { xdotool search --all --pid "$VM_PID" --name '^Vorn meter' 2>/dev/null; }

viewable() { xwininfo -id "$1" 2>/dev/null | grep -q 'Map State: IsViewable'; }

# The program's main window when it is mapped, empty otherwise.
visible_main_window() {
    local id
    for id in $(main_window_ids); do
        viewable "$id" && { echo "$id"; return 0; }
    done
    return 1
}
main_window_shown() { visible_main_window >/dev/null; }
main_window_not_shown() { ! main_window_shown; }

# The one main window, mapped or not (it exists once the window has been shown or minimised).
MAIN_WINDOW=""
find_main_window() { MAIN_WINDOW=$(main_window_ids | head -n 1); [ -n "$MAIN_WINDOW" ]; }

# WM_STATE of a window: Normal, Iconic, Withdrawn, or none when the property is absent
# (a window that was never managed, or one withdrawn from the window manager).
wm_state() {
    local state
    state=$(xprop -id "$1" WM_STATE 2>/dev/null | sed -n 's/.*window state: *//p')
    echo "${state:-none}"
}
wm_state_is() { [ "$(wm_state "$1")" = "$2" ]; }

# Whether the window manager lists the window as a client (what a taskbar shows as a button).
in_client_list() {
    local hex
    hex=$(printf '0x%x' "$1")
    xprop -root _NET_CLIENT_LIST 2>/dev/null | tr ',' '\n' | grep -qw "$hex"
}
not_in_client_list() { ! in_client_list "$1"; }
hidden_and_unlisted() { ! viewable "$1" && not_in_client_list "$1"; }

# "X Y W H" of a window's client area on the screen.
geometry() {
    xwininfo -id "$1" 2>/dev/null | awk '
        /Absolute upper-left X:/ { x = $NF } /Absolute upper-left Y:/ { y = $NF }
        /^ *Width:/ { w = $NF } /^ *Height:/ { h = $NF }
        END { print x, y, w, h }'
}

active_window() { xdotool getactivewindow 2>/dev/null; }
is_active() { [ "$(active_window)" = "$1" ]; }

# The program's icon windows docked inside trayer's panel (class vornmeter), hex ids.
tray_icons() {
    local host
    for host in $(xdotool search --class '^trayer$' 2>/dev/null); do
        xwininfo -tree -id "$host" 2>/dev/null | awk '/\("vornmeter" / { print $1 }'
    done | sort -u
}
tray_icon_count() { tray_icons | grep -c . ; }
icon_docked() { local icon; icon=$(tray_icons | head -n 1); [ -n "$icon" ] && viewable "$icon"; }
no_icon_docked() { [ "$(tray_icon_count)" -eq 0 ]; }

# click_icon BUTTON [REPEAT]: clicks the middle of the program's tray icon.
click_icon() {
    local button=$1 repeat=${2:-1} icon w h
    icon=$(tray_icons | head -n 1)
    [ -n "$icon" ] || { fail "no tray icon to click"; return 1; }
    read -r _ _ w h <<<"$(geometry "$icon")"
    xdotool mousemove --window "$icon" $((w / 2)) $((h / 2)) click --repeat "$repeat" --delay 80 "$button"
}
