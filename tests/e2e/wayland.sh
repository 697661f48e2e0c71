#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# End-to-end runs of the real program on Wayland, natively (GDK_BACKEND=wayland, no X display at all),
# under sway's headless backend inside a private session bus, driven through AT-SPI (the library's input
# simulator and xdotool reach X11 only).
#
#   tests/e2e/wayland.sh [PATH-TO-belfrost [CASE...]]   (cases: alarm tray, both by default)
#
# alarm: the window shows, "Test Alarm" pressed through AT-SPI rings (the "Alarm!" box, answered with OK),
#        and File > Exit ends the program with code 0.
# tray:  a stand-in StatusNotifierWatcher is on the bus: the item registers (on Wayland it is the only
#        tray icon there is), its menu holds Restore Window and Exit, Activate answers, and the item's Exit
#        ends the program with code 0.
#
# Why sway: weston 10's headless backend has no seat, and the library's modal boxes crash without one;
# sway's headless backend has one. Sway refuses to run as root, so as root everything inside runs as
# nobody, with its own XDG_RUNTIME_DIR and home. When sway cannot start on this machine the script says so
# and exits 77 (skipped), never passing in silence.
set -u
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

BELFROST_BIN="${1:-${BELFROST_BIN:-}}"
if [ -z "$BELFROST_BIN" ] || [ ! -x "$BELFROST_BIN" ]; then
    echo "usage: $0 PATH-TO-belfrost (or set BELFROST_BIN)" >&2
    exit 2
fi
BELFROST_BIN="$(cd "$(dirname "$BELFROST_BIN")" && pwd)/$(basename "$BELFROST_BIN")"
HERE="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
SKIP=77

for tool in sway swaymsg dbus-run-session /usr/bin/python3; do
    if ! command -v "$tool" >/dev/null 2>&1; then
        echo "SKIP: $tool is missing (scripts/install-deps --test installs it)"
        exit $SKIP
    fi
done
if ! /usr/bin/python3 -c 'import pyatspi' 2>/dev/null; then
    echo "SKIP: python3-pyatspi is missing (scripts/install-deps --test installs it)"
    exit $SKIP
fi
# No X display may be reachable: the program must run on Wayland alone.
unset DISPLAY XAUTHORITY WAYLAND_DISPLAY

# The run's files must be reachable by the user the compositor runs as.
chmod 755 "$E2E_ROOT"
if [ "$(id -u)" = 0 ]; then
    AS_USER=(setpriv --reuid=65534 --regid=65534 --clear-groups)
    OWNER=65534:65534
else
    AS_USER=()
    OWNER=""
fi

# run_in_sway NAME SCRIPT: runs SCRIPT (bash, as the compositor's user) as sway's only client, in a fresh
# home and runtime directory, inside a private session bus. The script's output goes to $RUN/out.
# Returns 0 when sway ran the script, $SKIP when sway could not start.
run_in_sway() {
    RUN="$E2E_ROOT/$1"
    mkdir -p "$RUN/home" "$RUN/xdg"
    printf '%s\n' "$2" >"$RUN/inside.sh"
    # (In sway's configuration ";" separates sway's own commands: the sequence goes in a script.)
    printf '%s\n' "bash $RUN/inside.sh >$RUN/out 2>&1" "touch $RUN/done" "swaymsg exit" >"$RUN/client.sh"
    printf '%s\n' "xwayland disable" "exec bash $RUN/client.sh" >"$RUN/sway.conf"
    chmod 700 "$RUN/xdg"
    [ -n "$OWNER" ] && chown -R "$OWNER" "$RUN"
    # sway ends when the script asks it to; the timeout only guards against a hang.
    (cd "$RUN" && timeout 120 "${AS_USER[@]}" env -i PATH=/usr/bin:/bin HOME="$RUN/home" XDG_RUNTIME_DIR="$RUN/xdg" \
        LANG=C.UTF-8 WLR_BACKENDS=headless WLR_LIBINPUT_NO_DEVICES=1 WLR_RENDERER=pixman \
        BELFROST_BIN="$BELFROST_BIN" HERE="$HERE" RUN="$RUN" \
        dbus-run-session -- sway -c "$RUN/sway.conf" >"$RUN/sway.log" 2>&1)
    if [ ! -e "$RUN/done" ]; then
        if [ ! -s "$RUN/out" ]; then
            echo "SKIP: sway's headless compositor did not start here; its last lines:"
            tail -n 5 "$RUN/sway.log" | sed 's/^/      /'
            return $SKIP
        fi
        echo "      sway ended before the run did (timeout?); output so far:"
        sed 's/^/        /' "$RUN/out"
    fi
    return 0
}

# The part that runs inside: the program in the background, then the steps; each step prints "STEP ok" or
# "STEP FAILED: why"; the program's exit code comes last as "exit CODE".
INSIDE_COMMON='
set -u
cd "$HOME"
GDK_BACKEND=wayland "$BELFROST_BIN" >"$RUN/program.err" 2>&1 4>&- &
pid=$!
finish() {
    for i in $(seq 100); do kill -0 $pid 2>/dev/null || break; sleep 0.1; done
    if kill -0 $pid 2>/dev/null; then echo "still running 10 s after Exit"; kill $pid; fi
    wait $pid
    echo "exit $?"
}
'

# expect_steps NAME STEP...: one PASS or FAIL per step, from the output of the run inside.
expect_steps() {
    local name="$1" step line
    shift
    for step in "$@"; do
        line="$(grep -m1 "^$step " "$RUN/out")"
        if [ "$line" = "$step ok" ]; then
            pass "$name: $step"
        else
            fail "$name: $step" "${line:-no such step ran; output: $(tr '\n' '|' <"$RUN/out")}"
        fi
    done
    line="$(grep -m1 '^exit [0-9]' "$RUN/out")"
    if [ "$line" = "exit 0" ]; then
        pass "$name: the program ends with code 0"
    else
        fail "$name: the program ends with code 0" "${line:-no exit code}; $(tail -n 3 "$RUN/program.err" | tr '\n' '|')"
    fi
    # A failed library assertion, or a critical warning from the toolkit, is a fault on this backend.
    if grep -Eq 'assert|CRITICAL' "$RUN/program.err"; then
        fail "$name: no assertion or critical warning" "$(grep -Em3 'assert|CRITICAL' "$RUN/program.err" | tr '\n' '|')"
    else
        pass "$name: no assertion or critical warning"
    fi
}

case_alarm() {
    run_in_sway alarm "$INSIDE_COMMON"'
/usr/bin/python3 "$HERE/atspi-drive.py" $pid
finish
' || return
    expect_steps "wayland" window test-alarm rings answer exit
    WHY='$(tail -n 3 "$RUN/home/.local/state/Belfrost/belfrost.log" | tr "\n" "|")'
    check "wayland: the log says the alarm sounded" grep -q "Sounding Alarm." "$RUN/home/.local/state/Belfrost/belfrost.log"
}

case_tray() {
    run_in_sway tray '
set -u
# The watcher leaves when its input closes: this script holds it open until the end.
mkfifo "$RUN/watcher-in"
/usr/bin/python3 "$HERE/../server/standin-sni-watcher.py" "$DBUS_SESSION_BUS_ADDRESS" "$RUN/registrations.txt" \
    <"$RUN/watcher-in" >"$RUN/watcher.out" 2>&1 &
exec 4>"$RUN/watcher-in"
for i in $(seq 50); do grep -q READY "$RUN/watcher.out" 2>/dev/null && break; sleep 0.1; done
'"$INSIDE_COMMON"'
/usr/bin/python3 "$HERE/atspi-drive.py" $pid --tray "$RUN/registrations.txt"
finish
exec 4>&-
' || return
    expect_steps "wayland tray" window registered title menu hide activate exit
}

shift $(($# > 0 ? 1 : 0))
cases=("$@")
[ ${#cases[@]} -gt 0 ] || cases=(alarm tray)
for test_case in "${cases[@]}"; do
    echo "-- $test_case (at $((SECONDS - E2E_STARTED_AT)) s)"
    "case_$test_case"
    status=$?
    [ "$status" = $SKIP ] && exit $SKIP
done
e2e_summary
