#!/usr/bin/env bash
# The program in the notification area of a real X server: Xvfb with openbox as the window
# manager and trayer as the notification area, clicks by xdotool, the simulated instrument on a
# pseudo-terminal.
#
# Usage: tray_test.sh VORNMETER VORN-SIM
# Each check prints ok or FAIL with its reason; the exit status is 1 when any check failed and 2
# when the test could not be set up. KEEP_DESKTOP_WORK=1 keeps the run's folder (kept anyway on
# failure): each program run's settings file, log and output are there.
set -u

[ $# -eq 2 ] || { echo "Usage: $0 VORNMETER VORN-SIM" >&2; exit 2; }
PROGRAM=$(readlink -f "$1")
SIMULATOR=$(readlink -f "$2")
[ -x "$PROGRAM" ] || { echo "not a program: $1" >&2; exit 2; }
[ -x "$SIMULATOR" ] || { echo "not a program: $2" >&2; exit 2; }

source "$(dirname "$0")/lib.sh"

require Xvfb:xvfb openbox:openbox trayer:trayer xdotool:xdotool xwininfo:x11-utils \
        xprop:x11-utils xdpyinfo:x11-utils xmessage:x11-utils python3:python3

# Generous for a sanitizer build on a busy machine; every wait ends as soon as its event is seen.
START_TIMEOUT=30
EVENT_TIMEOUT=10
# How long "nothing happens" is watched for after a click that must do nothing.
QUIET_PERIOD=2

start_session
start_xserver
start_window_manager
start_simulator "$SIMULATOR"
echo "X display $DISPLAY, instrument on $SIM_PTY, files in $WORK"

online_ini() { printf '[Vorn meter]\nRun=1\n[Ports]\nCOM1=%s\n' "$1"; }
offline_ini() { printf '[Vorn meter]\nRun=0\n[Ports]\nCOM1=%s\n' "$1"; }

# The log of the start-up day holds a measurement: the program went online while hidden.
log_has_measurement() { cat "$VM_DIR"/vorn*.csv 2>/dev/null | grep -q ','; }

# The close ends the program with status 0 and takes the icon away; the settings survive.
expect_clean_exit() {
    local how=$1
    wait_program_exit $START_TIMEOUT
    if [ "$VM_STATUS" = 0 ]; then ok "$how: the program ended with status 0"
    else fail "$how: the program's exit status is $VM_STATUS (see $VM_DIR/stderr.log)"; fi
    within $EVENT_TIMEOUT "$how: no icon is left in the notification area" no_icon_docked
    check "$how: the settings file is still there" grep -q '^Run=' "$VM_DIR/vornmeter.ini"
}

# ------------------------------------------------------------------------------------------------
section "with a notification area: going online at start"
start_tray
start_program online-start "$PROGRAM" "$(online_ini "$SIM_PTY")"

within $START_TIMEOUT "the icon appears in the notification area" icon_docked
within $START_TIMEOUT "the program measures while it has no window" log_has_measurement
check "no program window is shown" main_window_not_shown
check "the icon is there exactly once" test "$(tray_icon_count)" -eq 1

click_icon 3
holds_for $QUIET_PERIOD "a right click on the icon shows nothing" main_window_not_shown
click_icon 2
holds_for $QUIET_PERIOD "a middle click on the icon shows nothing" main_window_not_shown

click_icon 1
within $EVENT_TIMEOUT "a left click on the icon shows the window" main_window_shown
find_main_window
within $EVENT_TIMEOUT "the shown window has the keyboard focus" is_active "$MAIN_WINDOW"
read -r x y w h <<<"$(geometry "$MAIN_WINDOW")"
read -r sw sh <<<"$(xdpyinfo | awk '/dimensions:/ { split($2, d, "x"); print d[1], d[2] }')"
# First showing: centred on the screen (a frame's few pixels either way).
if [ $(((x + w / 2) - sw / 2)) -le 32 ] && [ $((sw / 2 - (x + w / 2))) -le 32 ] &&
   [ $(((y + h / 2) - sh / 2)) -le 32 ] && [ $((sh / 2 - (y + h / 2))) -le 32 ]; then
    ok "the window is centred at its first showing ($w x $h at $x,$y)"
else
    fail "the window is not centred at its first showing ($w x $h at $x,$y on ${sw}x${sh})"
fi

# Somewhere else than the centre, so that coming back "where it was" is not the centring again.
xdotool windowmove --sync "$MAIN_WINDOW" 100 150 >/dev/null 2>&1 ||
    xdotool windowmove "$MAIN_WINDOW" 100 150
poll $EVENT_TIMEOUT eval '[ "$(geometry "$MAIN_WINDOW" | cut -d" " -f1)" != "$x" ]'
before=$(geometry "$MAIN_WINDOW")

xdotool windowminimize "$MAIN_WINDOW"
within $EVENT_TIMEOUT "minimising hides the window and its taskbar entry" hidden_and_unlisted "$MAIN_WINDOW"
check "the icon stays while the window is hidden" icon_docked
click_icon 3
holds_for $QUIET_PERIOD "a right click leaves the minimised window hidden" main_window_not_shown

click_icon 1
within $EVENT_TIMEOUT "a left click brings the minimised window back" main_window_shown
within $EVENT_TIMEOUT "it is a normal window again" wm_state_is "$MAIN_WINDOW" Normal
within $EVENT_TIMEOUT "with the keyboard focus" is_active "$MAIN_WINDOW"
after=$(geometry "$MAIN_WINDOW")
if [ "$before" = "$after" ]; then ok "it comes back where it was ($after)"
else fail "it came back at $after, not where it was ($before)"; fi

# A click while the window is visible brings it to the front and changes nothing else.
xmessage -geometry +90+140 "another window" >/dev/null 2>&1 &
other=$!
STARTED_PIDS+=($other)
within $EVENT_TIMEOUT "another window takes the focus" eval '! is_active "$MAIN_WINDOW"'
click_icon 1
within $EVENT_TIMEOUT "a click on the icon brings the visible window to the front" is_active "$MAIN_WINDOW"
check "and leaves it where it was" test "$(geometry "$MAIN_WINDOW")" = "$after"
end_process $other
forget_pid $other

xdotool windowminimize "$MAIN_WINDOW"
within $EVENT_TIMEOUT "minimised again, the window is hidden" hidden_and_unlisted "$MAIN_WINDOW"
click_icon 1 2
within $EVENT_TIMEOUT "a double click on the icon shows the window" main_window_shown
check "there is still one window" test "$(main_window_ids | wc -l)" -eq 1

xdotool windowminimize "$MAIN_WINDOW"
within $EVENT_TIMEOUT "minimised once more before the end" hidden_and_unlisted "$MAIN_WINDOW"
kill -TERM "$VM_PID"
expect_clean_exit "SIGTERM while hidden"

# ------------------------------------------------------------------------------------------------
section "with a notification area: going online at start fails"
start_program online-fails "$PROGRAM" "$(online_ini "$WORK/no-such-terminal")"
within $START_TIMEOUT "the icon appears although the port cannot be opened" icon_docked
holds_for $QUIET_PERIOD "no program window is shown" main_window_not_shown
click_icon 1
within $EVENT_TIMEOUT "a left click on the icon shows the window" main_window_shown
find_main_window
xdotool windowactivate --sync "$MAIN_WINDOW" >/dev/null 2>&1
xdotool key --clearmodifiers alt+F4
expect_clean_exit "the window's close command"

# ------------------------------------------------------------------------------------------------
section "with a notification area: a start without going online"
start_program offline-start "$PROGRAM" "$(offline_ini "$SIM_PTY")"
within $START_TIMEOUT "the window is shown at start" main_window_shown
within $START_TIMEOUT "the icon appears as well" icon_docked
find_main_window
within $EVENT_TIMEOUT "the window has the keyboard focus" is_active "$MAIN_WINDOW"
check "the window manager lists it (a taskbar button)" in_client_list "$MAIN_WINDOW"
xdotool windowminimize "$MAIN_WINDOW"
within $EVENT_TIMEOUT "minimising hides it" hidden_and_unlisted "$MAIN_WINDOW"
click_icon 1
within $EVENT_TIMEOUT "the icon brings it back" main_window_shown
# Exit from the window's context menu: its last item.
read -r x y w h <<<"$(geometry "$MAIN_WINDOW")"
xdotool windowactivate --sync "$MAIN_WINDOW" >/dev/null 2>&1
xdotool mousemove $((x + w / 2)) $((y + 3)) click 3
sleep 0.5
xdotool key Up Return
expect_clean_exit "the menu's Exit"

# ------------------------------------------------------------------------------------------------
section "without a notification area"
stop_tray
start_program no-tray "$PROGRAM" "$(online_ini "$SIM_PTY")"
within $START_TIMEOUT "going online at start gives a minimised window" eval \
    'find_main_window && wm_state_is "$MAIN_WINDOW" Iconic'
check "the window manager lists it, so it can be reached" in_client_list "$MAIN_WINDOW"
within $START_TIMEOUT "the program measures meanwhile" log_has_measurement
xdotool windowactivate "$MAIN_WINDOW"
within $EVENT_TIMEOUT "activating it from the window manager shows it" main_window_shown
within $EVENT_TIMEOUT "it is a normal window" wm_state_is "$MAIN_WINDOW" Normal
xdotool windowminimize "$MAIN_WINDOW"
within $EVENT_TIMEOUT "minimising keeps it minimised, not withdrawn" wm_state_is "$MAIN_WINDOW" Iconic
holds_for $QUIET_PERIOD "and listed by the window manager" in_client_list "$MAIN_WINDOW"

# A notification area that appears later takes the icon, and minimising then hides again.
start_tray
within $START_TIMEOUT "a notification area started later gets the icon" icon_docked
xdotool windowactivate "$MAIN_WINDOW"
within $EVENT_TIMEOUT "the window is shown again" main_window_shown
xdotool windowminimize "$MAIN_WINDOW"
within $EVENT_TIMEOUT "now minimising hides it into the notification area" hidden_and_unlisted "$MAIN_WINDOW"
click_icon 1
within $EVENT_TIMEOUT "and the icon brings it back" main_window_shown
kill -TERM "$VM_PID"
expect_clean_exit "SIGTERM while shown"

echo
if [ $FAILURES -eq 0 ]; then
    echo "desktop tray test: all checks passed"
    exit 0
fi
echo "desktop tray test: $FAILURES check(s) failed"
exit 1
