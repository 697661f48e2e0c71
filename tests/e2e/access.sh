#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The real program as a screen reader and a keyboard user meet it: through AT-SPI on a private
# session bus, every control of the main window and of the conditions editor has a name; Tab, sent
# by the X server, walks each window in reading order; Escape closes the editor. The windows are drawn
# without GTK's SVG loader.
#
#   tests/e2e/access.sh PATH-TO-belfrost        (E2E_KEEP=1 keeps the profile and logs)
set -u
source "$(dirname "${BASH_SOURCE[0]}")/alarm_lib.sh"

BELFROST_BIN="${1:-${BELFROST_BIN:-}}"
if [ -z "$BELFROST_BIN" ] || [ ! -x "$BELFROST_BIN" ]; then
    echo "usage: $0 PATH-TO-belfrost" >&2
    exit 2
fi
BELFROST_BIN="$(cd "$(dirname "$BELFROST_BIN")" && pwd)/$(basename "$BELFROST_BIN")"
e2e_require_tools
require_tools dbus-daemon dbus-send
/usr/bin/python3 -c 'import pyatspi' 2>/dev/null || { echo "missing python3-pyatspi" >&2; exit 2; }
[ -x /usr/libexec/at-spi-bus-launcher ] || { echo "missing at-spi2-core" >&2; exit 2; }
ATSPI=(/usr/bin/python3 "$E2E_DIR/atspi.py")

start_display
start_window_manager
address="$(dbus-daemon --session --fork --nosyslog --print-address=1 --print-pid=3 3>"$E2E_ROOT/dbus.pid")" ||
    { echo "no session bus" >&2; exit 2; }
E2E_PIDS+=($(cat "$E2E_ROOT/dbus.pid"))
export DBUS_SESSION_BUS_ADDRESS="$address"

new_profile access
(
    cd "$PROFILE/wd" || exit 1
    HOME="$PROFILE/home" XDG_CONFIG_HOME="$PROFILE/config" XDG_STATE_HOME="$PROFILE/state" \
        XDG_CACHE_HOME="$PROFILE/cache" XDG_DATA_HOME="$PROFILE/data" XDG_RUNTIME_DIR="$PROFILE/runtime" \
        GSETTINGS_BACKEND=memory GDK_BACKEND=x11 GTK_A11Y=atk exec "$BELFROST_BIN"
) >>"$PROFILE/app.log" 2>&1 &
APP_PID=$!
E2E_PIDS+=($APP_PID)

showing() { "${ATSPI[@]}" windows belfrost 2>/dev/null | grep -qx "$1"; }
WHY='windows: $("${ATSPI[@]}" windows belfrost 2>&1 | tr "\n" " ")'
check "the main window is seen through AT-SPI" wait_until 30 showing Belfrost
showing Belfrost || { e2e_summary; exit 1; }

# every_control_named WINDOW: no control of WINDOW lacks a name.
every_control_named() {
    local out
    out="$("${ATSPI[@]}" unnamed belfrost "$1" 2>"$E2E_ROOT/unnamed.err")" ||
        { UNNAMED="$(cat "$E2E_ROOT/unnamed.err")"; return 1; }
    UNNAMED="$out"
    echo "      $1: $(cat "$E2E_ROOT/unnamed.err")"
    [ -z "$out" ]
}

# tab_walk WINDOW START COUNT: focuses the control START of WINDOW, presses Tab COUNT times on the
# keyboard and prints the name of the control focused after each press, "|" between them.
tab_walk() {
    local i names=""
    "${ATSPI[@]}" focus belfrost "$1" "$2" || return 1
    sleep 0.3
    for i in $(seq "$3"); do
        xdotool key Tab
        sleep 0.3
        names+="$("${ATSPI[@]}" focused belfrost | cut -d'|' -f2)|"
    done
    echo "${names%|}"
}

activate() {
    local w
    w="$(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | head -n1)"
    [ -n "$w" ] && xdotool windowactivate --sync "$w" >/dev/null 2>&1
}

WHY='unnamed: $UNNAMED'
check "every control of the main window has a name" every_control_named Belfrost

activate Belfrost
MAIN_ORDER="Alarm minute|Alarm Sound…|Mon|Tue|Wed|Thu|Fri|Sat|Sun|Set Alarm|Cancellation Conditions|Test Alarm|Automatically Start Alarm|Keep the computer awake while the alarm is set|Program output|Alarm hour"
got="$(tab_walk Belfrost "Alarm hour" 16)"
WHY='Tab went: $got'
check "Tab walks the main window in reading order" test "$got" = "$MAIN_ORDER"

# Alt+F opens the File menu, Escape closes it again.
menu_shows() { "${ATSPI[@]}" menu belfrost | grep -qx "$1"; }
xdotool key alt+f
WHY='menu items on the screen: $("${ATSPI[@]}" menu belfrost | tr "\n" "|")'
check "Alt+F opens the File menu" wait_until 5 menu_shows "Set Cancellation Conditions"
xdotool key Escape
check "Escape closes it" wait_until 5 eval '! menu_shows "Set Cancellation Conditions"'

"${ATSPI[@]}" press belfrost Belfrost "Cancellation Conditions"
WHY='windows: $("${ATSPI[@]}" windows belfrost 2>&1 | tr "\n" " ")'
check "the editor opens" wait_until 20 showing "Cancellation Conditions"
showing "Cancellation Conditions" || { e2e_summary; exit 1; }
sleep 0.5
WHY='unnamed: $UNNAMED'
check "every control of the editor has a name" every_control_named "Cancellation Conditions"

activate "Cancellation Conditions"
EDITOR_ORDER="Delay hour|Delay minute|Complelete Cancellation|Cancellation Text|Ignore case, spaces and punctuation|Set|Conditions|Up|Down|Check Now|Delete Condition|Answer of Check Now|URL"
got="$(tab_walk "Cancellation Conditions" URL 13)"
WHY='Tab went: $got'
check "Tab walks the editor input by input, then the list and its buttons" test "$got" = "$EDITOR_ORDER"

# Drawn, both windows leave the SVG loader (and the 7 MiB it brings) unloaded: the spin buttons take the
# theme's regular icons and the check boxes GTK's own mark.
no_svg_loader() { ! grep -q 'librsvg\|pixbufloader-svg' "/proc/$APP_PID/maps"; }
WHY='$(grep -o "/[^ ]*\(librsvg\|pixbufloader-svg\)[^ ]*" "/proc/$APP_PID/maps" | sort -u | tr "\n" " ")'
check "both windows are drawn without the SVG loader" no_svg_loader

xdotool key Escape
WHY='windows: $("${ATSPI[@]}" windows belfrost 2>&1 | tr "\n" " ")'
check "Escape closes the editor" wait_until 10 eval '! showing "Cancellation Conditions"'
check "the main window stays" showing Belfrost

e2e_summary
