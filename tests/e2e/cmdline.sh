#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The program's command line, run as a user runs it: --help, --version and --check without any
# display (as over ssh or from cron), against pages served from 127.0.0.1 and a real settings file
# that must stay byte for byte the same; then --check beside a running window copy, a plain second
# start, and --minimized with and without a tray.
#
#   tests/e2e/cmdline.sh PATH-TO-belfrost        (E2E_KEEP=1 keeps the profiles and logs)
set -u
source "$(dirname "${BASH_SOURCE[0]}")/alarm_lib.sh"

BELFROST_BIN="${1:-${BELFROST_BIN:-}}"
if [ -z "$BELFROST_BIN" ] || [ ! -x "$BELFROST_BIN" ]; then
    echo "usage: $0 PATH-TO-belfrost" >&2
    exit 2
fi
BELFROST_BIN="$(cd "$(dirname "$BELFROST_BIN")" && pwd)/$(basename "$BELFROST_BIN")"
alarm_require_tools
VERSION="$(awk '/^project\(Belfrost VERSION/ { print $3 }' "$E2E_DIR/../../CMakeLists.txt")"

PAGES="$E2E_ROOT/pages"
mkdir -p "$PAGES"
printf '<html><body><h1>Closings</h1><p>Center School 2 Hour Delay</p></body></html>\n' >"$PAGES/delay.html"
printf '<html><body><p>North School Closed</p></body></html>\n' >"$PAGES/closed.html"
printf '<html><body><p>All schools open</p></body></html>\n' >"$PAGES/open.html"
# Pages shaped like real closing lists: the name and the status in two boxes, in capitals, with a
# hyphen and a no-break space; a status found only in a drop-down list.
cp "$E2E_DIR/../pages/span-cards.html" "$E2E_DIR/../pages/status-options.html" "$PAGES/"
start_server pages "$PAGES"
page() { echo "http://127.0.0.1:$SERVER_PORT/page/$1"; }
REFUSED="http://127.0.0.1:$(free_port)/closings"

# run_cli ARGS...: runs the program with no display at all in the current profile, in the C locale
# or CLI_LOCALE; sets STATUS, OUT and ERR. Bounded: a hang ends as status 124.
run_cli() {
    (
        cd "$PROFILE/wd" || exit 1
        env -u DISPLAY -u WAYLAND_DISPLAY -u LANGUAGE LC_ALL="${CLI_LOCALE:-C}" HOME="$PROFILE/home" XDG_CONFIG_HOME="$PROFILE/config" \
            XDG_STATE_HOME="$PROFILE/state" XDG_CACHE_HOME="$PROFILE/cache" XDG_RUNTIME_DIR="$PROFILE/runtime" \
            timeout 120 "$BELFROST_BIN" "$@"
    ) >"$PROFILE/out.txt" 2>"$PROFILE/err.txt"
    STATUS=$?
    OUT="$(cat "$PROFILE/out.txt")"
    ERR="$(cat "$PROFILE/err.txt")"
}

# The table: name | arguments (a first word LC_ALL=... is the locale) | settings ("none", or conditions for write_settings, ";" between
# them) | exit status | text the output must hold ("~" between several).
DELAY="$(page delay.html)|$PHRASE_DELAY|2|0|0|1"
CLOSED="$(page closed.html)|North School Closed|0|0|1|1"
OPEN="$(page open.html)|$PHRASE_DELAY|2|0|0|1"
DISABLED="$(page delay.html)|$PHRASE_DELAY|2|0|0|0"
FAILING="$REFUSED|$PHRASE_DELAY|1|0|0|1"
ON_TIME="$(page delay.html)|$PHRASE_DELAY|0|0|0|1"
HANGING="http://127.0.0.1:$SERVER_PORT/hang|Center School 1 Hour Delay|1|0|0|1"
HANGING_TOO="http://127.0.0.1:$SERVER_PORT/hang?again|Center School 3 Hour Delay|3|0|0|1"
CARDS_LOOSE="$(page span-cards.html)|$PHRASE_DELAY|2|0|0|1|1"
CARDS_NO_KEY="$(page span-cards.html)|$PHRASE_DELAY|2|0|0|1"
CARDS_DAMAGED="$(page span-cards.html)|$PHRASE_DELAY|2|0|0|1|7"
OPTIONS_CLOSED="$(page status-options.html)|Center School Closed|0|0|1|1|1"
CASES=(
    "help|--help|none|0|Usage: belfrost~--check~Exit status of --check:~  3  could not check"
    "short help|-h|none|0|Usage: belfrost"
    "version|--version|none|0|belfrost $VERSION"
    "unknown option|--bogus|none|64|Unknown long option 'bogus'"
    "stray argument|--check now|none|64|Usage: belfrost"
    "nothing stored|--check|none|0|no enabled condition to check~Decision: would ring"
    "delay|--check|$OPEN;$DELAY|1|  found: $PHRASE_DELAY -- Delay 2 hr(s), 0 min~Decision: would delay to 8:30"
    "page says nothing|--check|$OPEN|0|  not found: $PHRASE_DELAY~Decision: would ring"
    "disabled condition|--check|$DISABLED|0|no enabled condition to check~Decision: would ring"
    "cancellation|--check|$DELAY;$CLOSED|2|  found: North School Closed -- Complete Cancellation~Decision: would switch the alarm off"
    "unreachable page|--check|$FAILING|3|  could not be fetched (connection refused): $PHRASE_DELAY~Decision: would ring"
    "unreachable, then a delay|--check|$DELAY;$FAILING|1|could not be fetched (connection refused)~Decision: would delay to 8:30"
    "a delay of 0:00|--check|$ON_TIME|0|  found: $PHRASE_DELAY~Decision: would ring"
    "two hanging pages above a closing|--check|$CLOSED;$HANGING;$HANGING_TOO|2|  found: North School Closed~Decision: would switch the alarm off"
    "loose search, name and status in two boxes|--check|$CARDS_LOOSE|1|  found: $PHRASE_DELAY (any case) -- Delay 2 hr(s), 0 min~Decision: would delay to 8:30"
    "the same condition stored without the key|--check|$CARDS_NO_KEY|0|  not found: $PHRASE_DELAY -- Delay 2 hr(s), 0 min~Decision: would ring"
    "a damaged search value|--check|$CARDS_DAMAGED|0|has match=7, which is not a search Belfrost knows; its phrase is looked for exactly as written.~  not found: $PHRASE_DELAY -- Delay~Decision: would ring"
    "an American 12-hour clock|LC_ALL=en_US.UTF-8 --check|$OPEN;$DELAY|1|Decision: would delay to 8:30 AM"
    "in French|LC_ALL=fr_FR.UTF-8 --check|$OPEN;$DELAY|1|Center School 2 Hour Delay -- Retard 2 h 0 min~l’alarme serait retardée à 8:30"
    "a status only in a drop-down list|--check|$OPTIONS_CLOSED|0|  not found: Center School Closed (any case) -- Complete Cancellation~Decision: would ring"
)

n=0
for row in "${CASES[@]}"; do
    # The settings field holds '|' itself: split the row from both ends.
    name="${row%%|*}"
    rest="${row#*|}"
    args="${rest%%|*}"
    rest="${rest#*|}"
    expected="${rest##*|}"
    rest="${rest%|*}"
    status="${rest##*|}"
    settings="${rest%|*}"
    CLI_LOCALE=C
    if [[ "$args" == LC_ALL=* ]]; then
        CLI_LOCALE="${args%% *}"
        CLI_LOCALE="${CLI_LOCALE#LC_ALL=}"
        args="${args#* }"
    fi
    n=$((n + 1))
    new_profile "cli-$n"
    if [ "$settings" != none ]; then
        IFS=';' read -r -a conditions <<<"$settings"
        write_settings 6 30 1 "${conditions[@]}"
        # A line the settings library cannot read: the window would set it aside, --check must not.
        echo "not a setting line" >>"$(settings_file)"
        cp -p "$(settings_file)" "$PROFILE/before.conf"
    fi
    # shellcheck disable=SC2086 # the arguments are words
    run_cli $args
    WHY='status $STATUS (expected $status); output: $OUT; errors: $ERR'
    check "$name: exit status $status" test "$STATUS" = "$status"
    IFS='~' read -r -a wanted <<<"$expected"
    for text in "${wanted[@]}"; do
        WHY='output: $OUT$ERR'
        check "$name: says \"$text\"" grep -qF -- "$text" <<<"$OUT$ERR"
    done
    if [ "$settings" != none ]; then
        WHY='the settings file changed'
        check "$name: settings byte for byte unchanged" cmp -s "$PROFILE/before.conf" "$(settings_file)"
        WHY='$(ls -A "$PROFILE/config")'
        check "$name: nothing beside the settings file" test "$(ls -A "$PROFILE/config")" = Belfrost.conf
    else
        WHY='$(ls -A "$PROFILE/config")'
        check "$name: no settings file written" test -z "$(ls -A "$PROFILE/config")"
    fi
done

CLI_LOCALE=C

# Beside a running window copy: --check runs (the one-copy guard is the window's), a plain second
# start raises the running window and ends.
start_display
start_window_manager
new_profile beside
write_settings 6 30 0 "$DELAY"
start_app
if wait_main_window "$APP_PID"; then
    pass "window copy started"
else
    fail "window copy started" "no main window"
fi
run_cli --check
WHY='status $STATUS; output: $OUT$ERR'
check "--check beside a running copy decides" test "$STATUS" = 1
(
    cd "$PROFILE/wd" && HOME="$PROFILE/home" XDG_CONFIG_HOME="$PROFILE/config" XDG_STATE_HOME="$PROFILE/state" \
        XDG_CACHE_HOME="$PROFILE/cache" XDG_RUNTIME_DIR="$PROFILE/runtime" timeout 60 "$BELFROST_BIN"
) >>"$PROFILE/second.log" 2>&1
SECOND=$?
WHY='status $SECOND'
check "a plain second start ends at once, successfully" test "$SECOND" = 0
check "the running copy is still there" proc_running "$APP_PID"
stop_pid "$APP_PID"

# --minimized: without a tray the window starts minimised; with one it starts hidden in the tray.
start_minimized() {
    (
        cd "$PROFILE/wd" || exit 1
        HOME="$PROFILE/home" XDG_CONFIG_HOME="$PROFILE/config" XDG_STATE_HOME="$PROFILE/state" \
            XDG_CACHE_HOME="$PROFILE/cache" XDG_RUNTIME_DIR="$PROFILE/runtime" NO_AT_BRIDGE=1 \
            GSETTINGS_BACKEND=memory GDK_BACKEND=x11 exec "$BELFROST_BIN" --minimized
    ) >>"$PROFILE/app.log" 2>&1 &
    APP_PID=$!
    E2E_PIDS+=($APP_PID)
}
new_profile minimized-no-tray
write_settings 6 30 0
start_minimized
WHY='main window $(main_window $APP_PID), state $(wm_state "$(main_window $APP_PID)")'
check "--minimized without a tray: the window is iconic" \
    wait_for 15 eval '[ "$(wm_state "$(main_window '"$APP_PID"')")" = Iconic ]'
stop_pid "$APP_PID"

start_tray_host
new_profile minimized-tray
write_settings 6 30 0
start_minimized
WHY='no tray icon'
check "--minimized with a tray: the tray icon is there" wait_for 15 tray_icon_present
shown_main_window() {
    local w
    w="$(main_window "$APP_PID")"
    [ -n "$w" ] && is_viewable "$w"
}
WHY='the main window is shown'
check "--minimized with a tray: the main window is not shown" holds_for 3 eval '! shown_main_window'
WHY='it ended'
check "--minimized with a tray: the program keeps running" proc_running "$APP_PID"
stop_pid "$APP_PID"

e2e_summary
