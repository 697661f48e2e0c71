#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# End-to-end alarm scenarios of the real program, started as a user starts it (the built binary, a
# fresh home, the real settings file) on a private X display with openbox and a tray host, with pages
# served from 127.0.0.1 and the clock moved by libfaketime. Results are read from what a user sees
# and what is stored: the log file, the "Alarm!" box, the settings file, the editor's list, and the
# notifications asked of a real notification server on a private session bus.
#
#   tests/e2e/scenarios.sh PATH-TO-belfrost        (E2E_KEEP=1 keeps the profiles and logs)
#
# Speed: the program's clock runs ten times fast (libfaketime "x10"), so the 30 s alarm timer ticks
# every 3 s and a 3-minute delay passes in 18 s. libfaketime speeds up everything the program times
# by the same factor -- wall clock, monotonic clock (GLib timers, libcurl's timeouts, the 50 s check
# budget) and its sleeps and polls -- so every decision keeps its place relative to the armed minute.
# Only CPU work looks ten times longer in the program's time (a 30 ms start-up step shows as 0.3 s),
# far below the minute resolution the scenarios check. The whole script takes about 2.5 minutes.
set -u
source "$(dirname "${BASH_SOURCE[0]}")/alarm_lib.sh"

BELFROST_BIN="${1:-${BELFROST_BIN:-}}"
if [ -z "$BELFROST_BIN" ] || [ ! -x "$BELFROST_BIN" ]; then
    echo "usage: $0 PATH-TO-belfrost" >&2
    exit 2
fi
BELFROST_BIN="$(cd "$(dirname "$BELFROST_BIN")" && pwd)/$(basename "$BELFROST_BIN")"
alarm_require_tools

DAY="2026-12-16"
NEXT_DAY="2026-12-17"
SPEED="x10"
PAGES="$E2E_ROOT/pages"
mkdir -p "$PAGES"

start_display
start_window_manager
start_tray_host
start_notification_service
start_server pages "$PAGES"
PORT="$SERVER_PORT"
page_url() { echo "http://127.0.0.1:$PORT/page/$1"; }

cat >"$PAGES/plain.html" <<'EOF'
<html><head><title>District news</title></head>
<body><h1>Closings and delays</h1><p>All schools open on time.</p></body></html>
EOF

# --- Shared steps ----------------------------------------------------------------------------------------------

# launch HH:MM:SS: starts the program in the current profile with its clock at that time of $DAY,
# running ten times fast; false when its main window does not appear.
launch() {
    start_belfrost "@$DAY $1 $SPEED"
    wait_until 20 has_main_window "$APP_PID"
}

# wait_ring SECONDS: waits (real seconds) for the "Alarm!" box.
wait_ring() {
    wait_until "$1" has_alarm_box "$APP_PID"
}

# When and how often the log says the alarm sounded, in a few words.
ring_summary() {
    local n
    n="$(log_count "Sounding Alarm.")"
    if [ "$n" -eq 0 ]; then
        echo "no ring"
    else
        echo "rang at $(log_time "Sounding Alarm.") ($n time(s))"
    fi
}

# or_none VALUE PREFIX FALLBACK: PREFIX VALUE, or FALLBACK when VALUE is empty.
or_none() {
    if [ -n "$1" ]; then echo "$2$1"; else echo "$3"; fi
}

finish() {
    stop_pid "$APP_PID"
}

# --- Scenarios ---------------------------------------------------------------------------------------------------

scenario_no_conditions() {
    local name="no conditions" seen ok=1
    new_profile no-conditions
    write_settings 6 30 1
    local before rings_before
    before="$(notifications | wc -l)"
    rings_before="$(ring_notifications | wc -l)"
    if launch "06:29:40"; then
        wait_ring 30
        local box=no sent ring
        has_alarm_box "$APP_PID" && box=yes
        sent="$(($(notifications | wc -l) - before))"
        wait_until 5 eval '[ "$(ring_notifications | wc -l)" -gt "$rings_before" ]'
        ring="$(ring_notifications | tail -n +$((rings_before + 1)) | paste -sd,)"
        seen="$(ring_summary); box: $box; notifications: $sent; ring notification: ${ring:-none}"
        [ "$box" = yes ] && [ "$(log_count "Sounding Alarm.")" -eq 1 ] &&
            [[ "$(log_time "Sounding Alarm.")" == 06:30:* ]] && [ "$sent" -eq 0 ] &&
            [ "$ring" = $'Alarm \xe2\x80\x94 6:30' ] && ok=0
        dismiss_alarm_box "$APP_PID"
    else
        seen="no main window"
    fi
    record "$name" "rings at 6:30, Alarm! box, only the ring's notification" "$seen" "$ok"
    finish
}

# delay_scenario NAME KEEP: a 3-minute delay notice on the page at 6:30; KEEP=1 leaves it there,
# KEEP=0 takes it down once the alarm has been delayed.
delay_scenario() {
    local name="$1" keep="$2" seen ok=1 page="delay-$2.html" before
    new_profile "delay-$keep"
    before="$(notifications | wc -l)"
    echo "<html><body><h2>Closings</h2><p>$PHRASE_DELAY</p></body></html>" >"$PAGES/$page"
    write_settings 6 30 1 "$(page_url "$page")|$PHRASE_DELAY|0|3|0|1"
    if ! launch "06:29:40"; then
        record "$name" "-" "no main window" 1
        finish
        return
    fi
    if wait_until 30 log_has "Alarm Delayed to"; then
        [ "$keep" = 1 ] || cp "$PAGES/plain.html" "$PAGES/$page"
        # 3 minutes of program time, plus a tick.
        wait_ring 30
    fi
    local delayed box=no early sent
    delayed="$(log_line "Alarm Delayed to")"
    has_alarm_box "$APP_PID" && box=yes
    # A ring logged before 6:33 would be a ring before the delayed time.
    early="$(grep -F "Sounding Alarm." "$(log_file)" | cut -c12-16 | awk '$1 < "06:33"' | wc -l)"
    # The desktop's notification service was asked once, with the sentence about the delay.
    sent="$(notifications | tail -n +$((before + 1)))"
    seen="${delayed:-no delay}; $(log_count "Alarm Delayed to") delay line(s); $(ring_summary); box: $box"
    seen="$seen; notified: ${sent:-nothing}"
    if [ "$keep" = 1 ]; then
        log_has "not delaying again" && seen="$seen; 6:33 check: not delaying again"
    fi
    [ "$delayed" = "Alarm Delayed to 6:33." ] && [ "$(log_count "Alarm Delayed to")" -eq 1 ] && [ "$box" = yes ] &&
        [ "$early" -eq 0 ] && [[ "$(log_time "Sounding Alarm.")" == 06:33:* ]] &&
        [ "$sent" = "$PHRASE_DELAY found: alarm moved to 6:33" ] && ok=0
    if [ "$keep" = 1 ]; then
        record "$name" "Delayed to 6:33 once, rings at 6:33, one notification" "$seen" "$ok"
    else
        record "$name" "Alarm Delayed to 6:33., rings at 6:33 not before, one notification" "$seen" "$ok"
    fi
    dismiss_alarm_box "$APP_PID"
    finish
}

scenario_cancellation() {
    local name="complete cancellation, then Set Alarm" seen ok=1 page="closed.html" before
    new_profile cancel
    before="$(notifications | wc -l)"
    echo "<html><body><p>Center School Closed</p></body></html>" >"$PAGES/$page"
    write_settings 6 30 1 "$(page_url "$page")|Center School Closed|0|0|1|1"
    CLOCK_FILE=1
    if ! launch "06:29:40"; then
        CLOCK_FILE=
        record "$name" "-" "no main window" 1
        finish
        return
    fi
    CLOCK_FILE=
    wait_until 30 log_has "Alarm Deactivated."
    local deactivated=no quiet=no point
    log_has "Alarm Deactivated." && deactivated=yes
    # Two more minutes of program time without a ring.
    stays_true 12 no_alarm_box "$APP_PID" && [ "$(log_count "Sounding Alarm.")" -eq 0 ] && quiet=yes
    local sent
    sent="$(notifications | tail -n +$((before + 1)))"
    seen="deactivated: $deactivated; quiet for 2 min: $quiet; notified: ${sent:-nothing}"

    # The next morning the school is open; the user has pressed "Set Alarm" the evening before.
    cp "$PAGES/plain.html" "$PAGES/$page"
    point="$(main_button_point "$APP_PID" 1)"
    click_main_button "$APP_PID" 1 "$point"
    sleep 0.5
    set_clock "@$NEXT_DAY 06:29:45 $SPEED"
    wait_ring 30
    local rang
    rang="$(grep -F "Sounding Alarm." "$(log_file)" | head -n1 | cut -c1-19)"
    seen="$seen; after Set Alarm: $(or_none "$rang" "rang " "no ring")"
    [ "$deactivated" = yes ] && [ "$quiet" = yes ] && [[ "$rang" == "$NEXT_DAY 06:30:"* ]] &&
        [ "$sent" = "Center School Closed found: alarm switched off for today" ] && has_alarm_box "$APP_PID" && ok=0
    record "$name" "Alarm Deactivated., one notification, no ring; after Set Alarm rings next day 6:30" "$seen" "$ok"
    dismiss_alarm_box "$APP_PID"
    finish
}

# phrase_scenario NAME FILE-CONTENT EXPECT: EXPECT is "ring" or "delay".
phrase_scenario() {
    local name="$1" content="$2" expect="$3" seen ok=1 page
    page="phrase-$expect.html"
    new_profile "phrase-$expect"
    printf '%s\n' "$content" >"$PAGES/$page"
    write_settings 6 30 1 "$(page_url "$page")|$PHRASE_DELAY|2|0|0|1"
    if ! launch "06:29:40"; then
        record "$name" "-" "no main window" 1
        finish
        return
    fi
    wait_until 30 eval 'log_has "Sounding Alarm." || log_has "Alarm Delayed to"'
    if [ "$expect" = ring ]; then
        wait_ring 5
        local box=no
        has_alarm_box "$APP_PID" && box=yes
        seen="$(ring_summary); box: $box; delay lines: $(log_count "Alarm Delayed to")"
        [ "$box" = yes ] && [ "$(log_count "Alarm Delayed to")" -eq 0 ] && ok=0
        record "$name" "rings at 6:30" "$seen" "$ok"
        dismiss_alarm_box "$APP_PID"
    else
        # The delayed time is 8:30; half a minute of program time shows no box.
        stays_true 3 no_alarm_box "$APP_PID"
        seen="$(log_line "Alarm Delayed to"); $(ring_summary)"
        [ "$(log_line "Alarm Delayed to")" = "Alarm Delayed to 8:30." ] && [ "$(log_count "Sounding Alarm.")" -eq 0 ] &&
            no_alarm_box "$APP_PID" && ok=0
        record "$name" "Alarm Delayed to 8:30., no ring" "$seen" "$ok"
    fi
    finish
}

# hang_scenario NAME SECOND: ten enabled conditions on pages that never answer; "Set Alarm" is
# clicked at 6:29:SECOND, so the timer's first tick in the armed minute comes at 6:30:SECOND.
hang_scenario() {
    local name="$1" second="$2" seen ok=1 conditions=() i start_ns point click_ns
    new_profile "hang-$second"
    for i in $(seq 0 9); do
        conditions+=("http://127.0.0.1:$PORT/hang?n=$i|$PHRASE_DELAY|2|0|0|1")
    done
    write_settings 6 30 0 "${conditions[@]}"
    start_ns="$(date +%s%N)"
    if ! launch "06:29:00"; then
        record "$name" "-" "no main window" 1
        finish
        return
    fi
    point="$(main_button_point "$APP_PID" 1)"
    # The program's clock started at 6:29:00 when it was started and runs ten times fast.
    click_ns=$((start_ns + second * 100000000))
    while [ "$(date +%s%N)" -lt "$click_ns" ]; do sleep 0.01; done
    click_main_button "$APP_PID" 1 "$point"
    wait_until 30 has_alarm_box "$APP_PID"
    local checked rang
    checked="$(log_time "Checking Conditions...")"
    rang="$(log_time "Sounding Alarm.")"
    seen="check began ${checked:-never}, $(or_none "$rang" "rang " "no ring");"
    seen="$seen $(log_line "No time left" | sed "s/;.*//")"
    [[ "$rang" == 06:30:* ]] && has_alarm_box "$APP_PID" && ok=0
    record "$name" "rings by 6:30:59" "$seen" "$ok"
    dismiss_alarm_box "$APP_PID"
    finish
}

scenario_missing_sound() {
    local name="alarm.wav missing" seen ok=1 alone="$E2E_ROOT/alone" datadir saved="$BELFROST_BIN"
    # The copy of the binary alone in a directory with its check program: nothing else beside it, and
    # the working directory is empty.
    mkdir -p "$alone"
    cp "$BELFROST_BIN" "$alone/belfrost"
    cp "$(dirname "$BELFROST_BIN")/belfrost-check" "$alone/belfrost-check"
    # The installed data directory compiled into the program must not hold a copy either.
    datadir="$(strings -a "$alone/belfrost" | grep -m1 '/share/belfrost$')"
    if [ -z "$datadir" ] || [ -e "$datadir/alarm.wav" ]; then
        record "$name" "Alarm! box without alarm.wav" \
            "cannot test: the data directory '$datadir' is unknown or holds alarm.wav" 1
        return
    fi
    new_profile no-sound
    write_settings 6 30 1
    BELFROST_BIN="$alone/belfrost"
    if launch "06:29:40"; then
        wait_ring 30
        local box=no problem
        has_alarm_box "$APP_PID" && box=yes
        problem="$(sed -n '/Sounding Alarm./{n;p}' "$(log_file)" | head -n1 | cut -c21-)"
        seen="$(ring_summary); box: $box; sound bytes played: $(stat -c %s "$PROFILE/audio.raw" 2>/dev/null || echo 0);"
        seen="$seen next log line: ${problem:-none}"
        [ "$box" = yes ] && ok=0
        dismiss_alarm_box "$APP_PID"
    else
        seen="no main window"
    fi
    BELFROST_BIN="$saved"
    record "$name" "Alarm! box still shows" "$seen" "$ok"
    finish
}

scenario_sleep() {
    local name="asleep over the armed minute (clock +40 min)" seen ok=1
    new_profile sleep
    write_settings 6 30 1
    CLOCK_FILE=1
    if ! launch "06:28:00"; then
        CLOCK_FILE=
        record "$name" "-" "no main window" 1
        finish
        return
    fi
    CLOCK_FILE=
    sleep 0.5
    # Suspend: the process stops, the wall clock moves on 40 minutes, the process resumes.
    kill -STOP "$APP_PID"
    set_clock "@$DAY 07:08:05 $SPEED"
    sleep 0.5
    kill -CONT "$APP_PID"
    wait_ring 30
    local box=no
    has_alarm_box "$APP_PID" && box=yes
    dismiss_alarm_box "$APP_PID"
    # Another two minutes of program time: no second ring.
    stays_true 12 no_alarm_box "$APP_PID"
    seen="$(log_line "minute(s) late" | sed 's/.*; //'); $(ring_summary); box: $box"
    [ "$box" = yes ] && [ "$(log_count "Sounding Alarm.")" -eq 1 ] && log_has "minute(s) late." &&
        [[ "$(log_time "Sounding Alarm.")" == 07:0[89]:* ]] && no_alarm_box "$APP_PID" && ok=0
    record "$name" "checks late, rings once at wake-up" "$seen" "$ok"
    finish
}

scenario_restart() {
    local name="restart after arming with auto-start" seen ok=1 first_ring stored
    new_profile restart
    # Time kept from an earlier run, auto-start never chosen: not armed, and the box shows its
    # default (ticked), which "Set Alarm" stores.
    write_settings 6 30 0
    sed -i '/^autoStart=/d' "$(settings_file)"
    if ! launch "06:29:40"; then
        record "$name" "-" "no main window" 1
        finish
        return
    fi
    # Not armed: 6:30 passes without a ring (checked over a minute of program time).
    stays_true 6 no_alarm_box "$APP_PID"
    first_ring="$(log_count "Sounding Alarm.")"
    click_main_button "$APP_PID" 1
    wait_until 5 grep -qx 'autoStart=1' "$(settings_file)"
    stored="$(grep -E '^(hour|minute|autoStart)=' "$(settings_file)" | tr '\n' ' ')"
    finish
    # Started again (after a reboot, say) before the armed minute.
    launch "06:29:40"
    screenshot "$PROFILE/after-restart.png"
    wait_ring 30
    local box=no
    has_alarm_box "$APP_PID" && box=yes
    seen="unarmed run rang $first_ring time(s); stored: ${stored% }; after restart $(ring_summary), box: $box"
    [ "$first_ring" -eq 0 ] && [[ "$stored" == *"autoStart=1"* ]] && [ "$box" = yes ] &&
        [[ "$(log_time "Sounding Alarm.")" == 06:30:* ]] && ok=0
    record "$name" "Armed (Auto) after restart, rings at 6:30" "$seen" "$ok"
    dismiss_alarm_box "$APP_PID"
    finish
}

editor_window() {
    program_windows "$1" '^Cancellation Conditions$' | head -n1
}

# The editor's list: a crop inside it, under the input rows (below any caret that may blink). The
# input rows keep their height and the list starts right under them, while everything below the
# list grows with the window, so the crop is measured from the top in pixels, not as a share of
# the window's height.
list_shot() {
    local x y width height
    read -r x y width height <<<"$(window_geometry "$1")"
    local crop="$((width * 75 / 100))x100+$((x + width * 4 / 100))+$((y + 125))"
    import -window root -crop "$crop" +repage "$2" 2>/dev/null
}

scenario_editor_kill() {
    local name="kill -9 right after adding a condition" seen ok=1 editor url page="editor.html" diff stored
    new_profile editor
    echo "<html><body><p>$PHRASE_DELAY</p></body></html>" >"$PAGES/$page"
    url="$(page_url "$page")"
    write_settings 6 30 1
    if ! launch "06:00:00"; then
        record "$name" "-" "no main window" 1
        finish
        return
    fi
    click_main_button "$APP_PID" 2
    if ! wait_until 5 eval '[ -n "$(editor_window '"$APP_PID"')" ]'; then
        record "$name" "-" "the editor did not open" 1
        finish
        return
    fi
    editor="$(editor_window "$APP_PID")"
    focus_window "$editor"
    sleep 0.3
    list_shot "$editor" "$PROFILE/list-empty.png"
    # URL, hour, minute, (complete cancellation left unticked), phrase, (its search left as it opens,
    # ignoring case, spaces and punctuation), then "Set" with the space bar.
    xdotool key ctrl+a
    xdotool type --delay 15 "$url"
    xdotool key Tab ctrl+a
    xdotool type "0"
    xdotool key Tab ctrl+a
    xdotool type "2"
    xdotool key Tab Tab
    xdotool type --delay 15 "$PHRASE_DELAY"
    xdotool key Tab Tab space
    sleep 0.2
    kill -9 "$APP_PID"
    { wait "$APP_PID"; } 2>/dev/null
    stored="$(grep -cxF "url=$url" "$(settings_file)")/$(grep -cxF "text=$PHRASE_DELAY" "$(settings_file)")"
    stored+="/$(grep -cxF "match=1" "$(settings_file)")"

    launch "06:29:40"
    click_main_button "$APP_PID" 2
    wait_until 5 eval '[ -n "$(editor_window '"$APP_PID"')" ]'
    editor="$(editor_window "$APP_PID")"
    if [ -n "$editor" ]; then
        focus_window "$editor"
        sleep 0.3
        list_shot "$editor" "$PROFILE/list-after.png"
        diff="$(compare -metric AE -fuzz 10% "$PROFILE/list-empty.png" "$PROFILE/list-after.png" null: 2>&1)"
    fi
    # And it acts at the armed minute: a 2-minute delay.
    wait_until 30 log_has "Alarm Delayed to"
    seen="stored url/text/match=1 lines: $stored; list pixels changed: ${diff:-no editor}; $(log_line "Alarm Delayed to")"
    [ "$stored" = "1/1/1" ] && [ "${diff%%.*}" -gt 200 ] 2>/dev/null &&
        [ "$(log_line "Alarm Delayed to")" = "Alarm Delayed to 6:32." ] && ok=0
    record "$name" "condition stored (ignoring case), listed, and delays to 6:32 after restart" "$seen" "$ok"
    finish
}

# The movable clock that the evening scenario uses, read from four threads at once as the program's
# threads read it: no reading may jump away and back. The probe is built beside the program
# (tests/belfrost_clock_probe), or named by E2E_CLOCK_PROBE.
scenario_clock_probe() {
    local name="the movable fake clock holds still across threads" seen ok=1
    local probe="${E2E_CLOCK_PROBE:-$(dirname "$BELFROST_BIN")/tests/belfrost_clock_probe}"
    new_profile clock-probe
    echo "@$DAY 21:00:00 $SPEED" >"$PROFILE/faketime.rc"
    if [ -x "$probe" ]; then
        seen="$(LD_PRELOAD="$FAKETIME_MT_LIB" FAKETIME_TIMESTAMP_FILE="$PROFILE/faketime.rc" FAKETIME_NO_CACHE=1 \
            "$probe" 50000 2>&1)" && ok=0
    else
        seen="no probe at $probe"
    fi
    record "$name" "no jump over 60 s in 4 x 50000 readings" "$seen" "$ok"
}

scenario_evening_test() {
    local name="evening Test Alarm rings, the morning alarm still rings" seen ok=1 test_box=no rang
    new_profile evening
    write_settings 6 30 1 "$(page_url plain.html)|$PHRASE_DELAY|2|0|0|1"
    CLOCK_FILE=1
    if ! launch "21:00:00"; then
        CLOCK_FILE=
        record "$name" "-" "no main window" 1
        finish
        return
    fi
    CLOCK_FILE=
    # Nothing is posted in the evening: the test run rings.
    click_main_button "$APP_PID" 3
    wait_ring 30 && test_box=yes
    dismiss_alarm_box "$APP_PID"
    set_clock "@$NEXT_DAY 06:29:45 $SPEED"
    wait_until 30 eval '[ "$(log_count "Sounding Alarm.")" -ge 2 ]'
    wait_ring 10
    rang="$(grep -F "Sounding Alarm." "$(log_file)" | sed -n 2p | cut -c1-19)"
    seen="test run box: $test_box; morning: $(or_none "$rang" "rang " "no ring")"
    [ "$test_box" = yes ] && [[ "$rang" == "$NEXT_DAY 06:30:"* ]] && has_alarm_box "$APP_PID" && ok=0
    dismiss_alarm_box "$APP_PID"
    # After the morning ring nothing is armed: two more minutes stay quiet.
    stays_true 12 no_alarm_box "$APP_PID" && [ "$(log_count "Sounding Alarm.")" -eq 2 ] || ok=1
    record "$name" "test run rings; next day rings at 6:30, then quiet" "$seen" "$ok"
    finish
}

# gone_within_ms PID MS: true when the process has ended (or is a zombie) within MS milliseconds.
gone_within_ms() {
    local end=$(($(date +%s%N) + $2 * 1000000)) stat
    while [ "$(date +%s%N)" -lt "$end" ]; do
        stat="$(ps -o stat= -p "$1" 2>/dev/null)"
        [ -z "$stat" ] || [[ "$stat" == Z* ]] && return 0
        sleep 0.02
    done
    return 1
}

scenario_exit_during_fetch() {
    local name="File > Exit while a page never answers" seen ok=1 main sent ended=no gone_ms checks second
    new_profile exit-hang
    write_settings 6 30 0 "http://127.0.0.1:$PORT/hang?n=exit|$PHRASE_DELAY|2|0|0|1"
    if ! launch "10:00:00"; then
        record "$name" "-" "no main window" 1
        finish
        return
    fi
    click_main_button "$APP_PID" 3
    wait_until 10 log_has "Checking Conditions..."
    sleep 1
    main="$(app_main_window "$APP_PID")"
    # File > Exit: the menu opens on "Set Alarm"; Up wraps round to "Exit".
    menu_command "$main" Up
    sent="$(date +%s%N)"
    xdotool key Return
    if gone_within_ms "$APP_PID" 3000; then
        ended=yes
        gone_ms=$((($(date +%s%N) - sent) / 1000000))
    fi
    # This build's check programs only (started by their full path, with no arguments): CI's
    # sanitizer run beside these tests, and any other build's tests, start check programs of their own.
    checks="$(pgrep -c -x -f "$(dirname "$BELFROST_BIN")/belfrost-check" || true)"
    # A start right after the Exit becomes the running copy.
    start_belfrost "@$DAY 10:01:00 $SPEED"
    second=no
    wait_until 20 has_main_window "$APP_PID" && second=yes
    seen="ended: $ended after ${gone_ms:-?} ms; check programs left: $checks; a start right after: window $second"
    [ "$ended" = yes ] && [ "${gone_ms:-9999}" -le 1000 ] && [ "$checks" -eq 0 ] && [ "$second" = yes ] && ok=0
    record "$name" "process gone within 1 s, no check left, next start runs" "$seen" "$ok"
    finish
}

# broken_check_scenario NAME SCRIPT-BODY: the program runs beside a check program that misbehaves.
broken_check_scenario() {
    local name="$1" body="$2" seen ok=1 dir saved="$BELFROST_BIN" page="broken.html"
    dir="$E2E_ROOT/broken-check-$(echo "$name" | tr -c 'a-z' '-')"
    mkdir -p "$dir"
    cp "$BELFROST_BIN" "$dir/belfrost"
    cp "$(dirname "$saved")/alarm.wav" "$dir/" 2>/dev/null
    printf '#!/bin/sh\n%s\n' "$body" >"$dir/belfrost-check"
    chmod +x "$dir/belfrost-check"
    echo "<html><body><p>$PHRASE_DELAY</p></body></html>" >"$PAGES/$page"
    new_profile "broken-$(basename "$dir")"
    write_settings 6 30 1 "$(page_url "$page")|$PHRASE_DELAY|2|0|0|1"
    BELFROST_BIN="$dir/belfrost"
    if launch "06:29:40"; then
        wait_ring 90
        local box=no
        has_alarm_box "$APP_PID" && box=yes
        seen="$(ring_summary); box: $box; $(log_line "counting as nothing found")"
        [ "$box" = yes ] && [[ "$(log_time "Sounding Alarm.")" == 06:30:* ]] &&
            [ "$(log_count "counting as nothing found")" -eq 1 ] && ok=0
        dismiss_alarm_box "$APP_PID"
    else
        seen="no main window"
    fi
    BELFROST_BIN="$saved"
    record "$name" "rings inside the armed minute, says why" "$seen" "$ok"
    finish
}

# The ring's notification answers the alarm from another screen: "Snooze" chosen in the notification
# server's menu stops the sound and closes the box, and the alarm sounds again after the snooze (one
# minute here: six seconds).
scenario_notification_snooze() {
    local name="Snooze chosen in the ring's notification" seen ok=1 rings_before box_gone=no quiet=no again=no
    local size played=no
    new_profile notification-snooze
    write_settings 6 30 1
    sed -i "1i snoozeMinutes=1" "$(settings_file)"
    rings_before="$(ring_notifications | wc -l)"
    if ! launch "06:29:40"; then
        record "$name" "-" "no main window" 1
        finish
        return
    fi
    if wait_ring 30 && wait_until 5 eval '[ "$(ring_notifications | wc -l)" -gt "$rings_before" ]'; then
        choose_notification_action Snooze
        wait_until 10 eval '! has_alarm_box "$APP_PID"' && box_gone=yes
        # The sound is stopped: what SDL's disk driver records no longer grows.
        size="$(stat -c %s "$PROFILE/audio.raw" 2>/dev/null || echo 0)"
        sleep 1
        [ "$(stat -c %s "$PROFILE/audio.raw" 2>/dev/null || echo 0)" = "$size" ] && [ "$size" -gt 0 ] && quiet=yes
        wait_ring 20 && again=yes
        # The device opened again starts a new recording.
        wait_until 5 eval '[ -s "$PROFILE/audio.raw" ] && [ "$(stat -c %s "$PROFILE/audio.raw")" != "$size" ]' &&
            played=yes
    fi
    seen="box closed: $box_gone; sound stopped: $quiet; $(or_none "$(log_line "Snoozing")" "" "no snooze line");"
    seen="$seen rang again: $again at $(log_time "Snooze over"), sound played again: $played"
    [ "$box_gone" = yes ] && [ "$quiet" = yes ] && [ "$again" = yes ] &&
        [ "$(log_line "Snoozing")" = "Snoozing: the alarm sounds again at 6:31." ] &&
        [[ "$(log_time "Snooze over")" == 06:31:* ]] && [ "$played" = yes ] && ok=0
    record "$name" "box closed, sound stopped, rings again at 6:31" "$seen" "$ok"
    dismiss_alarm_box "$APP_PID"
    finish
}

# --- Run -------------------------------------------------------------------------------------------------------

# E2E_ONLY="delay sleep ..." runs only the scenarios named there.
want() { [ -z "${E2E_ONLY:-}" ] || [[ " $E2E_ONLY " == *" $1 "* ]]; }

want no-conditions && scenario_no_conditions
want delay && delay_scenario "delay notice on the page at 6:30 only" 0
want delay-stays && delay_scenario "delay notice stays on the page all morning" 1
want cancel && scenario_cancellation
want hidden && phrase_scenario "phrase only in a script block, a comment and a style" \
    "<html><head><script>var notice = \"$PHRASE_DELAY\";</script><style>/* $PHRASE_DELAY */</style></head>
<body><!-- $PHRASE_DELAY --><p>All schools open on time.</p></body></html>" ring
want split && phrase_scenario "phrase split by markup (<b>Center</b> School 2&nbsp;Hour Delay)" \
    "<html><body><table><tr><td><b>Center</b> School 2&nbsp;Hour Delay</td></tr></table></body></html>" delay
want hang && hang_scenario "ten hanging servers, first tick at 6:30:03" 33
want hang-late && hang_scenario "ten hanging servers, first tick at 6:30:27" 57
want no-sound && scenario_missing_sound
want notification-snooze && scenario_notification_snooze
want sleep && scenario_sleep
want restart && scenario_restart
want editor && scenario_editor_kill
want evening && scenario_clock_probe
want evening && scenario_evening_test
want exit-hang && scenario_exit_during_fetch
want check-crash && broken_check_scenario "the check program crashes" 'cat >/dev/null; kill -SEGV $$'
want check-hang && broken_check_scenario "the check program hangs" 'exec sleep 1000'

echo
print_table
echo
echo "scenarios: $((SECONDS - E2E_STARTED_AT)) s"
echo "$(( ${#ROWS[@]} - ROWS_FAILED )) passed, $ROWS_FAILED failed"
[ "$ROWS_FAILED" -eq 0 ]
