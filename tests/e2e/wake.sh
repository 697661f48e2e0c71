#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# End-to-end tests of waking the computer: the real program, armed, keeps a CLOCK_REALTIME_ALARM
# timer set two minutes before its next ring, seen in /proc/PID/fdinfo without suspending anything.
# As root the window program holds the timer itself; as an ordinary user it needs the belfrost-wake
# helper given cap_wake_alarm by setcap (a copy of this build's programs), and without it the log
# names the fix. No helper outlives the program: not at Exit, not after kill -9.
#
#   tests/e2e/wake.sh PATH-TO-belfrost        (real time; about two minutes)
set -u
source "$(dirname "${BASH_SOURCE[0]}")/alarm_lib.sh"

BELFROST_BIN="${1:-${BELFROST_BIN:-}}"
if [ -z "$BELFROST_BIN" ] || [ ! -x "$BELFROST_BIN" ]; then
    echo "usage: $0 PATH-TO-belfrost" >&2
    exit 2
fi
BELFROST_BIN="$(cd "$(dirname "$BELFROST_BIN")" && pwd)/$(basename "$BELFROST_BIN")"
BUILD_DIR="$(dirname "$BELFROST_BIN")"
e2e_require_tools
require_tools setpriv setcap getcap pgrep
[ "$(id -u)" -eq 0 ] || { echo "run as root (the test runs the program as root and as nobody)" >&2; exit 2; }
NOBODY=(setpriv --reuid=65534 --regid=65534 --clear-groups)

start_display
start_window_manager
start_tray_host

# alarm_timer_holders: every process on the machine that holds an alarm timer and belongs to this run
# (its program or its helper, by path).
run_holders() {
    local pid exe
    for pid in $(pgrep -f "$E2E_ROOT|$BUILD_DIR"); do
        [ -n "$(timers "$pid")" ] && echo "$pid"
    done
}
no_run_holders() { [ -z "$(run_holders)" ]; }

# minute_in SECONDS: the epoch second a minute begins, at least SECONDS from now.
minute_in() {
    echo $(( ($(date +%s) + $1 + 59) / 60 * 60 ))
}

# armed_profile NAME MOMENT [REPEAT-DAYS]: a profile whose settings arm the alarm at start for the
# wall-clock time of MOMENT.
armed_profile() {
    new_profile "$1"
    write_settings "$(date -d "@$2" +%-H)" "$(date -d "@$2" +%-M)" 1
    [ -n "${3:-}" ] && sed -i "1i repeatDays=$3" "$(settings_file)"
}

# start_as_nobody BIN: start_app's program (BIN), run as the user nobody.
start_as_nobody() {
    chown -R 65534:65534 "$PROFILE"
    (
        cd "$PROFILE/wd" || exit 1
        HOME="$PROFILE/home" XDG_CONFIG_HOME="$PROFILE/config" XDG_STATE_HOME="$PROFILE/state" \
            XDG_CACHE_HOME="$PROFILE/home/.cache" XDG_RUNTIME_DIR="$PROFILE/runtime" NO_AT_BRIDGE=1 \
            GSETTINGS_BACKEND=memory GDK_BACKEND=x11 SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$PROFILE/audio.raw" \
            exec "${NOBODY[@]}" "$1"
    ) >>"$PROFILE/app.log" 2>&1 &
    APP_PID=$!
    E2E_PIDS+=($APP_PID)
}

# A copy of this build's programs that an ordinary user may run, in a folder of its own.
chmod 711 "$E2E_ROOT"
COPY="$E2E_ROOT/programs"
mkdir -p "$COPY"
for f in belfrost belfrost-check belfrost-wake alarm.wav Belfrost.ico; do
    cp "$BUILD_DIR/$f" "$COPY/"
done
chmod -R a+rX "$COPY"

# ---------------------------------------------------------------------------------------------------------------
# As root the window program has the capability and holds the timer itself.
case_root() {
    local ring app
    ring="$(minute_in $((3 * 3600)))"
    armed_profile root "$ring"
    SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$PROFILE/audio.raw" start_app
    app=$APP_PID
    wait_until 20 has_main_window "$app" || { fail "root: main window" "none within 20 s"; return; }
    WHY='it holds: $(timers $app | tr "\n" " ")'
    check "root: the window program holds a timer ending 2 minutes before $(date -d "@$ring" +%H:%M)" \
        wait_until 10 holds_timer_for "$app" $((ring - 120))
    WHY='a helper runs: $(helper_of $app)'
    check "root: no helper is started" test -z "$(helper_of "$app")"
    WHY='the program did not end'
    check "root: Exit ends the program" exit_from_tray "$app"
    check "root: no timer is left" wait_until 5 no_run_holders
}

# As an ordinary user without the capability: the log and the tooltip name the fix.
case_no_capability() {
    local ring app fix
    setcap -r "$COPY/belfrost-wake" 2>/dev/null
    ring="$(minute_in 3600)"
    armed_profile nocap "$ring"
    start_as_nobody "$COPY/belfrost"
    app=$APP_PID
    wait_until 20 has_main_window "$app" || { fail "no capability: main window" "none within 20 s"; return; }
    fix="This computer may sleep through the alarm: Belfrost cannot set a wake-up timer. To fix it: sudo setcap cap_wake_alarm+ep $COPY/belfrost-wake"
    WHY='log: $(log_tail 4)'
    check "no capability: the log names the fix with the helper's path" wait_until 10 log_has "$fix"
    check "no capability: said once" test "$(log_count "$fix")" -eq 1
    check "no capability: no timer is held" no_run_holders
    check "no capability: Exit ends the program" exit_from_tray "$app"
}

# As an ordinary user with the helper given the capability, as the package does: the helper holds the
# timer, is replaced after it was killed once the ring changes, and never outlives the program.
case_helper() {
    local ring app helper next
    setcap cap_wake_alarm+ep "$COPY/belfrost-wake" || { fail "helper: setcap" "setcap failed"; return; }
    # A ring within two minutes: the timer is set for the ring itself. It repeats every day.
    ring="$(minute_in 50)"
    armed_profile helper "$ring" 127
    start_as_nobody "$COPY/belfrost"
    app=$APP_PID
    wait_until 20 has_main_window "$app" || { fail "helper: main window" "none within 20 s"; return; }
    WHY='helper $(helper_of $app) holds: $(timers "$(helper_of $app)" | tr "\n" " ")'
    check "helper: the helper holds a timer for the ring itself, under 2 minutes away" \
        wait_until 10 eval 'helper="$(helper_of '"$app"')"; [ -n "$helper" ] && holds_timer_for "$helper" '"$ring"
    WHY='the window program holds $(timers $app | tr "\n" " ")'
    check "helper: the window program holds none itself" test -z "$(timers "$app")"

    kill -9 "$helper"
    xdotool mousemove 0 0 # no tooltip over the tray icon
    WHY='log: $(log_tail 4)'
    check "helper: the alarm still rings after its helper was killed" \
        wait_until $((ring - $(date +%s) + 45)) has_alarm_box "$app"
    check "helper: the log says the helper stopped" log_has "The wake-up helper stopped: it was ended by signal 9"
    dismiss_alarm_box "$app"
    next="$(date -d "$(date -d "@$ring" '+%F %H:%M') tomorrow" +%s)" # the same wall-clock time tomorrow
    WHY='helper $(helper_of $app) holds: $(timers "$(helper_of $app)" | tr "\n" " ")'
    check "helper: a new helper holds tomorrow's timer, 2 minutes early" \
        wait_until 10 eval 'helper="$(helper_of '"$app"')"; [ -n "$helper" ] && holds_timer_for "$helper" '"$((next - 120))"

    { kill -9 "$app" && wait "$app"; } 2>/dev/null
    WHY='helper $helper still runs'
    check "helper: the helper ends with a killed window program" wait_until 5 eval '! proc_running '"${helper:-0}"
    check "helper: no timer is left after kill -9" wait_until 5 no_run_holders

    # Started again: a new helper; Exit ends both.
    ring="$(minute_in 7200)"
    armed_profile helper-again "$ring"
    start_as_nobody "$COPY/belfrost"
    app=$APP_PID
    wait_until 20 has_main_window "$app" || { fail "helper: main window again" "none within 20 s"; return; }
    check "helper: started again, a helper holds the timer" \
        wait_until 10 eval 'helper="$(helper_of '"$app"')"; [ -n "$helper" ] && holds_timer_for "$helper" '"$((ring - 120))"
    check "helper: Exit ends the program" exit_from_tray "$app"
    WHY='helper $helper still runs'
    check "helper: and its helper" wait_until 5 eval '! proc_running '"${helper:-0}"
    check "helper: no timer is left after Exit" no_run_holders
    check "helper: the helper's only capability is cap_wake_alarm" \
        test "$(getcap "$COPY/belfrost-wake" | awk '{ print $2 }')" = cap_wake_alarm=ep
}

case_root
case_no_capability
case_helper
e2e_summary
