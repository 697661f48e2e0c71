# SPDX-License-Identifier: GPL-3.0-or-later
# Helpers for the alarm scenarios and the hostile-server runs: the local test server, settings files
# written as a user's program writes them, a faked clock, the log file, the "Alarm!" box and a
# table of results. Source it from bash after setting BELFROST_BIN; it sources lib.sh.

E2E_DIR="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
source "$E2E_DIR/lib.sh"

FAKETIME_LIB=/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1
# The same library with its clock readings serialised. A clock read from a file (CLOCK_FILE=1 below)
# needs it: the plain one reads and parses the file into shared buffers on every call, and two threads
# doing so at once now and then see the real time for one reading (hours away, and back) -- enough
# for GLib to put the main loop's next timer hours ahead, so that a scenario saw no morning ring
# although the program had not missed it.
FAKETIME_MT_LIB=/usr/lib/x86_64-linux-gnu/faketime/libfaketimeMT.so.1
TEST_SERVER="$E2E_DIR/../server/testserver.py"
PHRASE_DELAY="Center School 2 Hour Delay"

alarm_require_tools() {
    e2e_require_tools
    local tool
    for tool in python3 compare dbus-daemon dbus-monitor dbus-send dunst; do
        command -v "$tool" >/dev/null 2>&1 || { echo "missing tool: $tool" >&2; exit 2; }
    done
    local lib
    for lib in "$FAKETIME_LIB" "$FAKETIME_MT_LIB"; do
        [ -r "$lib" ] || { echo "missing $lib (package libfaketime)" >&2; exit 2; }
    done
}

# --- The desktop's notification service ---------------------------------------------------------------------

# start_notification_service: a private session bus with a real notification server (dunst) on it,
# and a monitor writing every notification request to $E2E_ROOT/notifications.log. Programs started
# afterwards use that bus.
start_notification_service() {
    local address
    address="$(dbus-daemon --session --fork --nosyslog --print-address=1 --print-pid=3 3>"$E2E_ROOT/dbus.pid")" ||
        { echo "no session bus" >&2; exit 2; }
    E2E_PIDS+=($(cat "$E2E_ROOT/dbus.pid"))
    export DBUS_SESSION_BUS_ADDRESS="$address"
    # dunst's own menu of a notification's actions ("dunstctl context") runs this instead of dmenu: it
    # picks the first entry naming the action in $E2E_ROOT/dunst/choice, as a user's click would.
    mkdir -p "$E2E_ROOT/dunst/dunst"
    printf '#!/bin/sh\ngrep -m1 -F -- "$(cat "%s")"\n' "$E2E_ROOT/dunst/choice" >"$E2E_ROOT/dunst/choose"
    chmod +x "$E2E_ROOT/dunst/choose"
    printf '[global]\n    dmenu = %s\n' "$E2E_ROOT/dunst/choose" >"$E2E_ROOT/dunst/dunst/dunstrc"
    XDG_CONFIG_HOME="$E2E_ROOT/dunst" dunst >"$E2E_ROOT/dunst.log" 2>&1 &
    E2E_PIDS+=($!)
    wait_until 10 eval 'dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
        org.freedesktop.DBus.NameHasOwner string:org.freedesktop.Notifications 2>/dev/null | grep -q "boolean true"' ||
        { echo "the notification server did not start:" >&2; cat "$E2E_ROOT/dunst.log" >&2; exit 2; }
    dbus-monitor --session "type='method_call',interface='org.freedesktop.Notifications',member='Notify'" \
        >"$E2E_ROOT/notifications.log" 2>&1 &
    E2E_PIDS+=($!)
    wait_until 10 grep -q "NameAcquired\|member=NameLost\|signal" "$E2E_ROOT/notifications.log"
}

# choose_notification_action LABEL: chooses the action LABEL of the notifications shown, through the
# notification server's own menu.
choose_notification_action() {
    echo "$1" >"$E2E_ROOT/dunst/choice"
    dunstctl context
}

# Each notification requested so far as "SUMMARY<TAB>BODY", one per line (the fourth and fifth
# arguments of Notify).
notification_calls() {
    awk '/member=Notify$/ { n = 0; inside = 1; summary = ""; next }
         inside && /^   string "/ { ++n; sub(/^   string "/, ""); sub(/"$/, "");
                                   if (n == 3) summary = $0; if (n == 4) { print summary "\t" $0; inside = 0 } }' \
        "$E2E_ROOT/notifications.log"
}

# The text of each one-sentence notification requested so far, one per line; the ring's own
# notification ("Alarm — 6:30", with its actions) is left out.
notifications() {
    notification_calls | grep -v $'^Alarm \xe2\x80\x94 ' | cut -f2
}

# The summary of each ring notification requested so far ("Alarm — 6:30"), one per line.
ring_notifications() {
    notification_calls | grep $'^Alarm \xe2\x80\x94 ' | cut -f1
}

# Nanoseconds from SECONDS (fractions allowed). lib.sh's deadline_ns goes through awk's "%d", which
# mawk caps at 2^31-1, so its waits end after 2.1 s whatever they ask for; these helpers avoid it.
seconds_ns() {
    awk -v s="$1" 'BEGIN { printf "%.0f", s * 1e9 }'
}

# wait_until SECONDS CMD...: polls CMD every 0.05 s until it succeeds; false when the time runs out.
wait_until() {
    local end=$(($(date +%s%N) + $(seconds_ns "$1")))
    shift
    until "$@"; do
        [ "$(date +%s%N)" -ge "$end" ] && return 1
        sleep 0.05
    done
}

# stays_true SECONDS CMD...: CMD keeps succeeding for the whole time.
stays_true() {
    local end=$(($(date +%s%N) + $(seconds_ns "$1")))
    shift
    while [ "$(date +%s%N)" -lt "$end" ]; do
        "$@" || return 1
        sleep 0.1
    done
}

# --- The test server -----------------------------------------------------------------------------------------

# start_server NAME ROOT [testserver options...]: serves ROOT on 127.0.0.1; sets SERVER_PORT. The server
# reads its stdin from a pipe this shell keeps open, so it ends with the script however that ends.
start_server() {
    local name="$1" root="$2" fifo out fd
    shift 2
    fifo="$E2E_ROOT/server-$name.in"
    out="$E2E_ROOT/server-$name.out"
    mkfifo "$fifo"
    python3 "$TEST_SERVER" --port 0 --root "$root" --max-seconds 1800 "$@" <"$fifo" >"$out" \
        2>"$E2E_ROOT/server-$name.err" &
    E2E_PIDS+=($!)
    exec {fd}>"$fifo"
    wait_until 10 grep -q '^PORT ' "$out" || { echo "test server $name did not start" >&2; exit 2; }
    SERVER_PORT="$(awk '/^PORT/ { print $2; exit }' "$out")"
}

# A port on 127.0.0.1 where nothing listens (taken from the kernel, then released).
free_port() {
    python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1]); s.close()'
}

# --- Settings ------------------------------------------------------------------------------------------------

# write_settings HOUR MINUTE AUTOSTART [CONDITION...]: the profile's settings file, as the program
# stores it. A CONDITION is "URL|PHRASE|HR|MIN|COMPLETE|ENABLED[|MATCH]"; the last one given is the
# newest. Without MATCH the condition has no "match" entry, as files written before it existed.
write_settings() {
    local file c i=0 url text hr min complete enabled match
    file="$(settings_file)"
    {
        echo "hour=$1"
        echo "minute=$2"
        echo "autoStart=$3"
        echo "taskbar=1"
        shift 3
        echo "[conditions]"
        echo "num=$#"
        for c in "$@"; do
            IFS='|' read -r url text hr min complete enabled match <<<"$c"
            echo "[conditions/$i]"
            echo "text=$text"
            echo "url=$url"
            echo "hr=$hr"
            echo "min=$min"
            echo "completeCancellation=$complete"
            echo "enabled=$enabled"
            if [ -n "$match" ]; then echo "match=$match"; fi
            i=$((i + 1))
        done
    } >"$file"
}

# --- The program under a faked clock -------------------------------------------------------------------------

# start_belfrost CLOCK: runs the program in the current profile (lib.sh's start_app) with libfaketime.
# CLOCK is a libfaketime setting such as "@2026-12-16 06:29:50 x10". With CLOCK_FILE=1 the setting
# goes into $PROFILE/faketime.rc, read on every clock call, so set_clock can move it later.
# Sound goes to $PROFILE/audio.raw through SDL's disk driver.
start_belfrost() {
    local clock="$1"
    if [ -n "${CLOCK_FILE:-}" ]; then
        echo "$clock" >"$PROFILE/faketime.rc"
        LD_PRELOAD="$FAKETIME_MT_LIB" FAKETIME_TIMESTAMP_FILE="$PROFILE/faketime.rc" FAKETIME_NO_CACHE=1 \
            SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$PROFILE/audio.raw" start_app
    else
        LD_PRELOAD="$FAKETIME_LIB" FAKETIME="$clock" \
            SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$PROFILE/audio.raw" start_app
    fi
}

# set_clock CLOCK: a new libfaketime setting for a program started with CLOCK_FILE=1. A new "@" time
# takes effect at once: the program's wall clock (and its monotonic clock) jump there.
set_clock() {
    echo "$1" >"$PROFILE/faketime.rc"
}

# --- The log file ----------------------------------------------------------------------------------------------

# log_count TEXT: how many lines of the log file contain TEXT.
log_count() {
    local n
    n="$(grep -cF -- "$1" "$(log_file)" 2>/dev/null)"
    echo "${n:-0}"
}

log_has() {
    grep -qF -- "$1" "$(log_file)" 2>/dev/null
}

# log_time TEXT [N]: the time (HH:MM:SS, the program's clock) of the Nth line containing TEXT.
log_time() {
    grep -F -- "$1" "$(log_file)" 2>/dev/null | sed -n "${2:-1}p" | cut -c12-19
}

# log_line TEXT: the first line containing TEXT, without its date and time.
log_line() {
    grep -F -- "$1" "$(log_file)" 2>/dev/null | head -n1 | cut -c21-
}

# What the program logged after its welcome text, for a failed row.
log_tail() {
    sed -n '/Begin Program Output/,$p' "$(log_file)" 2>/dev/null | tail -n +3 | tail -n "${1:-12}"
}

# --- Windows -------------------------------------------------------------------------------------------------

# program_windows PID TITLE-REGEX: the shown top-level windows of that process with that title. (xdotool
# joins --pid and --name with "or" unless told --all, as lib.sh's visible_windows does.)
program_windows() {
    xdotool search --all --onlyvisible --pid "$1" --name "$2" 2>/dev/null
}

# app_main_window PID: the process's main window, its widest window titled "Belfrost" that is not a
# popup (the tray icon's tooltip is one, and a long notice makes it as wide as a window).
app_main_window() {
    local w width best="" best_width=0
    for w in $(program_windows "$1" '^Belfrost$'); do
        xwininfo -id "$w" 2>/dev/null | grep -q "Override Redirect State: yes" && continue
        read -r _ _ width _ <<<"$(window_geometry "$w")"
        if [ "${width:-0}" -gt "$best_width" ]; then
            best="$w"
            best_width="$width"
        fi
    done
    [ "$best_width" -ge 300 ] && echo "$best"
}

has_main_window() {
    [ -n "$(app_main_window "$1")" ]
}

# alarm_box PID: the process's shown message box: a window titled "Belfrost" other than the main window,
# the tray icon and the tray icon's tooltip, which is a popup ("Alarm!" is the only box these runs can
# bring up).
alarm_box() {
    local main w width
    main="$(app_main_window "$1")"
    [ -n "$main" ] || return 1
    for w in $(program_windows "$1" '^Belfrost$'); do
        [ "$w" = "$main" ] && continue
        xwininfo -id "$w" 2>/dev/null | grep -q "Override Redirect State: yes" && continue
        read -r _ _ width _ <<<"$(window_geometry "$w")"
        [ "${width:-0}" -ge 80 ] && { echo "$w"; return 0; }
    done
    return 1
}

has_alarm_box() {
    alarm_box "$1" >/dev/null
}

no_alarm_box() {
    ! alarm_box "$1" >/dev/null
}

# focus_window W: gives W the keyboard focus (activation through the window manager, or directly).
focus_window() {
    timeout 5 xdotool windowactivate --sync "$1" >/dev/null 2>&1 ||
        timeout 5 xdotool windowfocus --sync "$1" >/dev/null 2>&1
}

# dismiss_alarm_box PID: presses Return in the box, as a user would; true once it has gone.
dismiss_alarm_box() {
    local box
    box="$(alarm_box "$1")" || return 1
    focus_window "$box"
    xdotool key Return
    wait_until 5 no_alarm_box "$1"
}

# button_centres W: "X Y" (window coordinates) of each button in the main window's right-hand column,
# top to bottom, found on a screenshot: runs of rows that differ from the window's background.
button_centres() {
    local w="$1" shot="$E2E_ROOT/buttons.png" width x
    read -r _ _ width _ <<<"$(window_geometry "$w")"
    [ -n "$width" ] || return 1
    import -window "$w" "$shot" 2>/dev/null || return 1
    x=$((width - 60))
    convert "$shot" -crop "1x260+${x}+0" +repage -depth 8 txt:- 2>/dev/null | awk -v x="$x" '
        NR == 1 { next }
        { split($1, p, /[,:]/); y = p[2]; c = $3 }
        NR == 2 { bg = c }
        {
            if (c != bg) { if (start == "") start = y; last = y }
            else if (start != "") { if (last - start >= 18) print x, int((start + last) / 2); start = "" }
        }'
}

# main_button_point PID INDEX: "X Y" in the main window of the INDEXth (1-based) button of its right-hand
# column: 1 "Set Alarm", 2 "Cancellation Conditions", 3 "Test Alarm".
main_button_point() {
    local main
    main="$(app_main_window "$1")"
    [ -n "$main" ] || return 1
    button_centres "$main" | sed -n "${2}p"
}

# click_main_button PID INDEX [POINT]: clicks that button (POINT from main_button_point, to save a
# screenshot when the moment of the click matters).
click_main_button() {
    local main point="${3:-}"
    main="$(app_main_window "$1")"
    [ -n "$main" ] || return 1
    [ -n "$point" ] || point="$(main_button_point "$1" "$2")"
    [ -n "$point" ] || return 1
    focus_window "$main"
    xdotool mousemove --window "$main" $point click 1
}

# warm_display: starts the program once and ends it. The first GTK program on a new display also
# loads OpenGL to choose its visuals (about 50 MiB more resident memory; later ones read the choice
# from the root window); on a user's desktop that has happened long before.
warm_display() {
    local saved="${PROFILE:-}"
    new_profile warm-up
    write_settings 6 30 0
    start_app
    wait_until 20 has_main_window "$APP_PID"
    stop_pid "$APP_PID"
    PROFILE="$saved"
}

# --- Results ---------------------------------------------------------------------------------------------------

ROWS=()
ROWS_FAILED=0

# record NAME EXPECTED SEEN VERDICT: VERDICT 0 (or "PASS") passes, anything else fails.
record() {
    local verdict=FAIL
    if [ "$4" = 0 ] || [ "$4" = PASS ]; then
        verdict=PASS
    else
        ROWS_FAILED=$((ROWS_FAILED + 1))
        E2E_FAILED=$((E2E_FAILED + 1)) # keeps the profiles and logs for a look afterwards
        echo "FAIL: $1 -- seen: $3" >&2
        if [ -n "${PROFILE:-}" ]; then
            echo "  last log lines of $PROFILE:" >&2
            log_tail 8 | sed 's/^/    /' >&2
        fi
    fi
    ROWS+=("$1|$2|$3|$verdict")
    echo "$verdict: $1" >&2
}

print_table() {
    local row
    echo "| scenario | expected | seen | result |"
    echo "| --- | --- | --- | --- |"
    for row in "${ROWS[@]}"; do
        echo "| ${row//|/ | } |"
    done
}
