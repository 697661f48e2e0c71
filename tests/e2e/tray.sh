#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# End-to-end tests of the tray icon, closing to the tray, Exit, the one-copy-per-user start and the
# "Start Belfrost when I log in" menu item, run against the real program on a private X display with
# openbox and the trayer tray host.
#
#   tests/e2e/tray.sh [PATH-TO-belfrost [CASE...]]   (or BELFROST_BIN=...; cases: tray_icon theme_icon
#                                                     login_start close_box single_instance no_tray_host
#                                                     desktop_tray, all by default)
#
# BELFROST_TRAY_SHOT=FILE also saves a small screenshot of the tray icon with its menu open.
set -u
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

BELFROST_BIN="${1:-${BELFROST_BIN:-}}"
if [ -z "$BELFROST_BIN" ] || [ ! -x "$BELFROST_BIN" ]; then
    echo "usage: $0 PATH-TO-belfrost (or set BELFROST_BIN)" >&2
    exit 2
fi
BELFROST_BIN="$(cd "$(dirname "$BELFROST_BIN")" && pwd)/$(basename "$BELFROST_BIN")"
e2e_require_tools

start_display
start_window_manager
start_tray_host
# Only desktop_tray has a session bus (its own): a desktop's tray on the caller's bus would take the icon
# from the XEmbed tray these cases look at.
unset DBUS_SESSION_BUS_ADDRESS

no_notice() { ! notice_window "$1" "$2" >/dev/null; }
editor_windows() { xdotool search --all --pid "$1" --name '^Cancellation Conditions$' 2>/dev/null; }
editor_shown() { [ -n "$(xdotool search --all --onlyvisible --pid "$1" --name '^Cancellation Conditions$' 2>/dev/null)" ]; }
no_editor() { [ -z "$(editor_windows "$1")" ]; }
taskbar_stored() { grep -qx 'taskbar=1' "$(settings_file)" 2>/dev/null; }
no_tray_icon() { ! tray_icon_present; }
is_iconic() { [ "$(wm_state "$1")" = Iconic ]; }
# Hidden by the program: unmapped, and the window manager no longer keeps it as minimised.
is_withdrawn() { is_unmapped "$1" && ! is_iconic "$1"; }

# ends_cleanly NAME PID: the program ends within 10 s with exit code 0 and its tray icon is gone.
ends_cleanly() {
    if ! wait_exit "$2" 10; then
        fail "$1" "the program was still running 10 s later"
        return 1
    fi
    if [ "$EXIT_CODE" != 0 ]; then
        fail "$1" "exit code $EXIT_CODE"
        return 1
    fi
    WHY='the tray icon window stayed in the tray'
    check "$1" wait_for 5 no_tray_icon
}

# The number of colours in the tray icon's area of the screen.
icon_colours() {
    local id x y w h
    read -r id x y w h <<<"$(tray_icon)"
    [ -n "$h" ] || { echo 0; return; }
    screenshot "$E2E_ROOT/tray-icon.png" "${w}x${h}+${x}+${y}"
    convert "$E2E_ROOT/tray-icon.png" -format %k info:
}

# ---------------------------------------------------------------------------------------------------------------
# The icon, the double-click toggle and the tray menu.
case_tray_icon() {
    new_profile tray
    start_app
    local app=$APP_PID
    if ! wait_main_window "$app"; then
        fail "tray: main window appears" "no main window within 15 s"
        return
    fi
    local main=$MAIN_WIN

    if ! wait_for 10 tray_icon_present; then
        fail "tray: the icon is placed in the tray" "no window of the program inside the tray host"
        return
    fi
    WHY='the icon area shows $(icon_colours) colour(s)'
    check "tray: the icon is placed in the tray and drawn" test "$(icon_colours)" -ge 4
    WHY='$(grep -s Belfrost.ico "$(log_file)")'
    check "tray: Belfrost.ico is found when the working directory does not have it" \
        eval '! grep -qs "Belfrost.ico" "$(log_file)"'

    click_tray_icon 1 2
    if wait_for 5 is_unmapped "$main" && holds_for 1 no_notice "$app" "$main"; then
        pass "tray: a double-click hides the shown window, without the notice"
    else
        fail "tray: a double-click hides the shown window, without the notice" "map state $(map_state "$main")"
    fi
    click_tray_icon 1 2
    WHY='map state $(map_state "$main")'
    check "tray: a second double-click shows the window again" wait_for 5 is_viewable "$main"

    click_tray_icon 1 1
    WHY='the window changed to $(map_state "$main")'
    check "tray: a single click leaves the window alone" holds_for 1.5 is_viewable "$main"

    # A minimised window counts as shown: Restore leaves it minimised, a double-click hides it.
    xdotool windowminimize --sync "$main" 2>/dev/null || xdotool windowminimize "$main"
    if wait_for 5 is_iconic "$main"; then
        choose_tray_menu_item 1
        WHY='WM state $(wm_state "$main")'
        check "tray: Restore Window leaves a minimised (shown) window minimised" holds_for 1 is_iconic "$main"
        click_tray_icon 1 2
        WHY='map state $(map_state "$main"), WM state $(wm_state "$main")'
        check "tray: a double-click hides a minimised window" wait_for 5 is_withdrawn "$main"
        click_tray_icon 1 2
        WHY='map state $(map_state "$main")'
        check "tray: a double-click shows it again" wait_for 5 is_viewable "$main"
    else
        fail "tray: minimising the main window" "WM state $(wm_state "$main")"
    fi

    # The menu, with the window hidden: its first item is Restore Window.
    click_tray_icon 1 2
    wait_for 5 is_unmapped "$main"
    click_tray_icon 3
    if wait_for 5 has_popup; then
        pass "tray: a right-click opens the tray menu"
        local menu mx my mw mh left
        menu="$(popup_windows | head -n1)"
        read -r mx my mw mh <<<"$(window_geometry "$menu")"
        sleep 0.3 # let the menu finish drawing
        left=$((mx - 24))
        screenshot "$E2E_ROOT/tray-menu.png" "$((1280 - left))x$((my + mh + 12))+${left}+0"
        [ -n "${BELFROST_TRAY_SHOT:-}" ] && cp "$E2E_ROOT/tray-menu.png" "$BELFROST_TRAY_SHOT"
        xdotool key --delay 80 Down Return
        WHY='map state $(map_state "$main")'
        check "tray: the menu's first item (Restore Window) shows the hidden window" wait_for 5 is_viewable "$main"
    else
        fail "tray: a right-click opens the tray menu" "no popup window appeared"
    fi

    # Exit (the second item) while the window is hidden.
    click_tray_icon 1 2
    wait_for 5 is_unmapped "$main"
    if choose_tray_menu_item 2; then
        ends_cleanly "tray: the menu's second item (Exit) ends the program with code 0 and removes the icon" "$app"
    else
        fail "tray: the menu's second item (Exit) ends the program" "the tray menu did not open or close"
    fi
    WHY='$(grep taskbar "$(settings_file)")'
    check "tray: Exit does not store the notice flag" eval '! grep -q "^taskbar" "$(settings_file)"'
}

# ---------------------------------------------------------------------------------------------------------------
# Closing with the close box: the one-time notice, the conditions editor, File > Exit, a restart.
case_close_box() {
    new_profile close
    # A damaged icon file in the working directory (the home folder, when started from the menu) is not
    # the program's: it is not even looked at.
    echo "not an icon" >"$PROFILE/wd/Belfrost.ico"
    start_app
    local app=$APP_PID
    if ! wait_main_window "$app"; then
        fail "close: main window appears" "no main window within 15 s"
        return
    fi
    local main=$MAIN_WIN notice
    wait_for 10 tray_icon_present
    if [ "$(icon_colours)" -ge 4 ] && ! grep -q "Belfrost.ico" "$(log_file)"; then
        pass "close: a damaged Belfrost.ico in the working directory is not used: the icon is drawn, nothing logged"
    else
        fail "close: a damaged Belfrost.ico in the working directory is not used" \
            "$(icon_colours) colour(s) in the icon area; log: $(grep -s Belfrost.ico "$(log_file)")"
    fi

    click_close_box "$main"
    if wait_for 5 is_unmapped "$main" && wait_for 5 eval 'notice="$(notice_window '"$app $main"')"'; then
        WHY='taskbar=1 was stored before the notice was dismissed'
        check "close: the first close hides the window, then shows the notice" eval '! taskbar_stored'
        activate "$notice"
        xdotool key Return
        WHY='the notice stayed open'
        check "close: the notice closes with OK" wait_for 5 no_notice "$app" "$main"
        WHY='$(settings_file): $(grep -s taskbar "$(settings_file)")'
        check "close: dismissing the notice stores taskbar=1" wait_for 5 taskbar_stored
    else
        fail "close: the first close hides the window, then shows the notice" \
            "map state $(map_state "$main"), no notice window"
    fi

    click_tray_icon 1 2
    wait_for 5 is_viewable "$main"
    click_close_box "$main"
    if wait_for 5 is_unmapped "$main" && holds_for 1.5 no_notice "$app" "$main"; then
        pass "close: a second close in the same run hides the window without the notice"
    else
        fail "close: a second close in the same run hides the window without the notice" \
            "map state $(map_state "$main"), notice $(notice_window "$app" "$main")"
    fi

    # The conditions editor goes with the main window.
    click_tray_icon 1 2
    wait_for 5 is_viewable "$main"
    menu_command "$main" Down Down Return
    if wait_for 5 editor_shown "$app"; then
        click_close_box "$main"
        if wait_for 5 is_unmapped "$main" && wait_for 5 no_editor "$app"; then
            pass "close: closing the main window also closes the open conditions editor"
        else
            fail "close: closing the main window also closes the open conditions editor" \
                "main $(map_state "$main"), editor windows: $(editor_windows "$app")"
        fi
        click_tray_icon 1 2
        if wait_for 5 is_viewable "$main" && holds_for 1 no_editor "$app"; then
            pass "close: the restored main window comes back without the editor"
        else
            fail "close: the restored main window comes back without the editor" "main $(map_state "$main")"
        fi
    else
        fail "close: the File menu opens the conditions editor" "no window titled Cancellation Conditions"
    fi

    # File > Exit with the editor open.
    menu_command "$main" Down Down Return
    wait_for 5 editor_shown "$app" || fail "close: the editor opens again" "no window titled Cancellation Conditions"
    menu_command "$main" Up Return
    ends_cleanly "close: File > Exit with the editor open ends the program with code 0 and removes the icon" "$app"

    # A new run with the notice already given.
    start_app
    app=$APP_PID
    if ! wait_main_window "$app"; then
        fail "close: main window appears after a restart" "no main window within 15 s"
        return
    fi
    main=$MAIN_WIN
    wait_for 10 tray_icon_present
    click_close_box "$main"
    if wait_for 5 is_unmapped "$main" && holds_for 1.5 no_notice "$app" "$main"; then
        pass "close: after a restart a close hides the window without the notice"
    else
        fail "close: after a restart a close hides the window without the notice" \
            "map state $(map_state "$main"), notice $(notice_window "$app" "$main")"
    fi
    choose_tray_menu_item 2
    wait_exit "$app" 10
}

# ---------------------------------------------------------------------------------------------------------------
# One copy per user.
case_single_instance() {
    new_profile single
    start_app
    local first=$APP_PID
    if ! wait_main_window "$first"; then
        fail "single: main window appears" "no main window within 15 s"
        return
    fi
    local main=$MAIN_WIN
    wait_for 10 tray_icon_present
    click_tray_icon 1 2
    wait_for 5 is_unmapped "$main"

    local started=$SECONDS
    start_app
    local second=$APP_PID
    if wait_exit "$second" 10 && [ "$EXIT_CODE" = 0 ]; then
        pass "single: a second start ends with code 0 after $((SECONDS - started)) s"
    else
        fail "single: a second start ends with code 0" "still running or exit code ${EXIT_CODE:-none}"
    fi
    WHY='map state $(map_state "$main")'
    check "single: the running copy shows its hidden window" wait_for 5 is_viewable "$main"
    WHY='the first copy is gone'
    check "single: the first copy keeps running" proc_running "$first"

    # A copy killed outright leaves its lock and socket behind.
    kill -9 "$first"
    wait_exit "$first" 5 2>/dev/null
    local socket="$PROFILE/runtime/Belfrost-$(id -un).sock"
    [ -S "$socket" ] || fail "single: the killed copy left its socket" "no socket at $socket"
    start_app
    local third=$APP_PID
    if wait_main_window "$third"; then
        pass "single: after kill -9 the next start becomes the running copy"
        main=$MAIN_WIN
        wait_for 10 tray_icon_present
        click_tray_icon 1 2
        wait_for 5 is_unmapped "$main"
        start_app
        if wait_exit "$APP_PID" 10 && [ "$EXIT_CODE" = 0 ] && wait_for 5 is_viewable "$main"; then
            pass "single: it answers later starts over the socket it took over"
        else
            fail "single: it answers later starts over the socket it took over" \
                "exit code ${EXIT_CODE:-none}, map state $(map_state "$main")"
        fi

        # A copy that holds the lock but does not answer.
        kill -STOP "$third"
        start_app
        local fourth=$APP_PID
        if wait_for 15 eval 'notice_window '"$fourth"' "" >/dev/null'; then
            pass "single: a start next to a copy that does not answer says so instead of waiting"
        else
            fail "single: a start next to a copy that does not answer says so instead of waiting" \
                "no message box within 15 s (running: $(proc_running "$fourth" && echo yes || echo no))"
        fi
        stop_pid "$fourth"
        kill -CONT "$third"
        choose_tray_menu_item 2
        wait_exit "$third" 10
    else
        fail "single: after kill -9 the next start becomes the running copy" "no main window within 15 s"
    fi

    # A lock file left behind whose process number now belongs to another program (after a reboot, say).
    new_profile reused
    sleep 60 &
    local stranger=$!
    E2E_PIDS+=($stranger)
    printf '%d\0' "$stranger" >"$PROFILE/home/Belfrost-$(id -un)"
    start_app
    local app=$APP_PID
    if wait_main_window "$app"; then
        pass "single: a lock naming another program's live process does not stop the start"
        choose_tray_menu_item 2 || stop_pid "$app"
        wait_exit "$app" 10
    else
        fail "single: a lock naming another program's live process does not stop the start" \
            "no main window within 15 s; message box: $(notice_window "$app" "")"
    fi
    stop_pid "$stranger"
}

# ---------------------------------------------------------------------------------------------------------------
# The tray icon comes from the icon theme under the application's id, as an installed Belfrost's does;
# a test icon of one plain colour in the user's own theme folder shows that it is the one drawn.
case_theme_icon() {
    new_profile theme
    local dir="$PROFILE/data/icons/hicolor/48x48/apps"
    mkdir -p "$dir"
    convert -size 48x48 xc:'#ff00ff' "$dir/org.belfrost.Belfrost.png"
    start_app
    local app=$APP_PID
    if ! wait_main_window "$app" || ! wait_for 10 tray_icon_present; then
        fail "theme: the icon is placed in the tray" "no main window or no tray icon"
        return
    fi
    WHY='$(magenta_share) of the icon area is the theme icon colour; log: $(grep -s "tray icon" "$(log_file)")'
    check "theme: the tray shows the icon theme's icon, not Belfrost.ico" \
        eval 'wait_for 5 eval "[ \$(magenta_share) -ge 30 ]" && ! grep -qs "tray icon" "$(log_file)"'
    choose_tray_menu_item 2
    wait_exit "$app" 10
}

# The percentage of the tray icon's area drawn in the theme test icon's colour.
magenta_share() {
    local id x y w h
    read -r id x y w h <<<"$(tray_icon)"
    [ -n "$h" ] || { echo 0; return; }
    screenshot "$E2E_ROOT/tray-theme.png" "${w}x${h}+${x}+${y}"
    convert "$E2E_ROOT/tray-theme.png" -fuzz 10% -fill black +opaque '#ff00ff' -fill white -opaque '#ff00ff' \
        -format '%[fx:int(100 * mean)]' info:
}

# ---------------------------------------------------------------------------------------------------------------
# "Start Belfrost when I log in", chosen in the real File menu: it writes the autostart entry, whose
# command starts this program in the tray, and chosen again it removes it.
case_login_start() {
    new_profile login
    start_app
    local app=$APP_PID entry="$PROFILE/config/autostart/org.belfrost.Belfrost.desktop"
    if ! wait_main_window "$app"; then
        fail "login: main window appears" "no main window within 15 s"
        return
    fi
    local main=$MAIN_WIN
    # The item is the one above Exit, the last.
    file_menu "$main" Up Up Return
    WHY='autostart folder: $(ls -la "$PROFILE/config/autostart" 2>&1)'
    check "login: the menu item writes the autostart entry into a new autostart folder" wait_for 5 test -s "$entry"
    WHY='$(grep "^Exec=" "$entry" 2>&1)'
    check "login: the entry starts this program (not on the PATH: by its full path) in the tray" \
        grep -qxF "Exec=$BELFROST_BIN --minimized" "$entry"
    OUT="$(desktop-file-validate "$entry" 2>&1)"
    WHY='$OUT'
    check "login: the entry is a valid desktop entry" test -z "$OUT"
    file_menu "$main" Up Up Return
    WHY='$(ls -la "$PROFILE/config/autostart" 2>&1)'
    check "login: chosen again, the item removes the entry" wait_for 5 test ! -e "$entry"
    WHY='$(grep -i autostart "$(log_file)")'
    check "login: nothing went wrong on the way" eval '! grep -qi "autostart" "$(log_file)"'
    choose_tray_menu_item 2
    wait_exit "$app" 10
}

# ---------------------------------------------------------------------------------------------------------------
# No tray host: closing minimises, so the window stays reachable.
case_no_tray_host() {
    stop_tray_host
    new_profile notray
    start_app
    local app=$APP_PID
    if ! wait_main_window "$app"; then
        fail "no tray: main window appears" "no main window within 15 s"
        return
    fi
    local main=$MAIN_WIN
    click_close_box "$main"
    if wait_for 5 is_iconic "$main" && holds_for 1.5 no_notice "$app" "$main"; then
        pass "no tray: a close minimises the window and shows no notice"
    else
        fail "no tray: a close minimises the window and shows no notice" \
            "WM state $(wm_state "$main"), notice $(notice_window "$app" "$main")"
    fi
    WHY='no log line about the missing tray in $(log_file)'
    check "no tray: the minimising is logged" grep -qi "tray" "$(log_file)"
    WHY='$(grep -s taskbar "$(settings_file)")'
    check "no tray: nothing is stored about the notice" eval '! grep -qs "^taskbar" "$(settings_file)"'
    WHY='WM state $(wm_state "$main")'
    check "no tray: the minimised window can be brought back" eval "activate $main && wait_for 5 is_viewable $main"
    menu_command "$main" Up Return
    if wait_exit "$app" 10 && [ "$EXIT_CODE" = 0 ]; then
        pass "no tray: File > Exit ends the program with code 0"
    else
        fail "no tray: File > Exit ends the program with code 0" "exit code ${EXIT_CODE:-none (still running)}"
    fi
}

# ---------------------------------------------------------------------------------------------------------------
# A desktop's tray on the session bus (a stand-in StatusNotifierWatcher) beside the XEmbed tray: the item is
# shown there and the XEmbed icon is not; when the desktop's tray quits the XEmbed icon takes over, and when it
# comes back the item registers again. Exit from the item's menu ends the program.
registrations() { [ -f "$E2E_ROOT/registrations.txt" ] && wc -l <"$E2E_ROOT/registrations.txt" || echo 0; }
registered_times() { [ "$(registrations)" -ge "$1" ]; }
# start_watcher [--no-host]: the stand-in watcher on $SNI_BUS; with --no-host no tray shows its items
# until it is sent SIGUSR1.
start_watcher() {
    [ -p "$E2E_ROOT/watcher-in" ] || mkfifo "$E2E_ROOT/watcher-in"
    /usr/bin/python3 "$(dirname "${BASH_SOURCE[0]}")/../server/standin-sni-watcher.py" "$SNI_BUS" \
        "$E2E_ROOT/registrations.txt" "$@" <"$E2E_ROOT/watcher-in" >"$E2E_ROOT/watcher.out" 2>&1 &
    WATCHER_PID=$!
    E2E_PIDS+=($WATCHER_PID)
    exec 4>"$E2E_ROOT/watcher-in" # its input: closing it ends the watcher
    wait_for 10 grep -q READY "$E2E_ROOT/watcher.out"
}
stop_watcher() {
    exec 4>&-
    wait_for 5 eval "! proc_running $WATCHER_PID"
}

# start_sni_bus: a private session bus for the stand-in watcher, its address in SNI_BUS.
start_sni_bus() {
    SNI_BUS="$(dbus-daemon --session --fork --nosyslog --print-address=1 --print-pid=3 3>"$E2E_ROOT/dbus.pid")" ||
        return 1
    E2E_PIDS+=($(cat "$E2E_ROOT/dbus.pid"))
}

case_desktop_tray() {
    tray_panel_present || start_tray_host # no_tray_host ends it
    start_sni_bus || { fail "desktop tray: a private session bus" "dbus-daemon did not start"; return; }
    if ! start_watcher; then
        fail "desktop tray: the stand-in watcher starts" "$(cat "$E2E_ROOT/watcher.out")"
        return
    fi
    new_profile desktop-tray
    printf 'taskbar=1\n' >"$(settings_file)" # the close-box notice was seen before
    # The program must not hold the watcher's input open.
    DBUS_SESSION_BUS_ADDRESS="$SNI_BUS" start_app 4>&-
    local app=$APP_PID
    if ! wait_main_window "$app"; then
        fail "desktop tray: main window appears" "no main window within 15 s"
        return
    fi
    local main=$MAIN_WIN
    WHY='$(registrations) registrations'
    check "desktop tray: the item registers with the desktop's tray" wait_for 10 registered_times 1
    WHY='an icon of the program is in the XEmbed tray'
    check "desktop tray: no XEmbed icon while the desktop's tray shows the item" holds_for 2 no_tray_icon
    click_close_box "$main"
    WHY='map state $(map_state "$main"), WM state $(wm_state "$main")'
    check "desktop tray: the close box hides the window" wait_for 5 is_withdrawn "$main"

    stop_watcher
    WHY='no icon of the program in the XEmbed tray'
    check "desktop tray: when it quits, the XEmbed icon takes over" wait_for 10 tray_icon_present
    WHY='map state $(map_state "$main")'
    check "desktop tray: the hidden window stays hidden, reachable from the XEmbed icon" holds_for 1 is_withdrawn "$main"
    WHY='$(tail -n 2 "$(log_file)" | tr "\n" "|")'
    check "desktop tray: the fallback is logged" grep -q "The desktop's tray went away" "$(log_file)"
    click_tray_icon 1 2
    WHY='map state $(map_state "$main")'
    check "desktop tray: the XEmbed icon's double-click shows the window" wait_for 5 is_viewable "$main"

    start_watcher
    WHY='$(registrations) registrations'
    check "desktop tray: when it comes back, the item registers again" wait_for 10 registered_times 2
    WHY='an icon of the program is still in the XEmbed tray'
    check "desktop tray: and the XEmbed icon goes" wait_for 10 no_tray_icon

    local service
    service="$(awk 'END { print $2 }' "$E2E_ROOT/registrations.txt")"
    # A tray that cannot show the exported menu asks the item to show its own; Restore Window from it.
    click_close_box "$main"
    wait_for 5 is_withdrawn "$main"
    gdbus call --address "$SNI_BUS" --dest "$service" --object-path /StatusNotifierItem \
        --method org.kde.StatusNotifierItem.ContextMenu 600 10 >"$E2E_ROOT/context-call.out" 2>&1
    if wait_for 5 has_popup; then
        pass "desktop tray: ContextMenu pops the menu up"
        xdotool key --delay 80 Down Return
        WHY='map state $(map_state "$main")'
        check "desktop tray: Restore Window in that menu shows the window" wait_for 5 is_viewable "$main"
    else
        fail "desktop tray: ContextMenu pops the menu up" "no menu; $(cat "$E2E_ROOT/context-call.out")"
    fi

    gdbus call --address "$SNI_BUS" --dest "$service" --object-path /MenuBar \
        --method com.canonical.dbusmenu.Event 10001 clicked '<0>' 0 >"$E2E_ROOT/exit-call.out" 2>&1
    if wait_exit "$app" 10 && [ "$EXIT_CODE" = 0 ]; then
        pass "desktop tray: Exit in the item's menu ends the program with code 0"
    else
        fail "desktop tray: Exit in the item's menu ends the program with code 0" \
            "exit code ${EXIT_CODE:-none (still running)}; $(cat "$E2E_ROOT/exit-call.out")"
    fi
    stop_watcher
}

# ---------------------------------------------------------------------------------------------------------------
# The desktop's tray service runs, but no tray on the screen shows its items, and there is no XEmbed tray
# either. Started as the login autostart starts it (--minimized), the window must end up minimised where it
# can be found, not hidden behind an icon nobody sees; once a tray comes, the close box hides it there.
case_tray_service_without_tray() {
    tray_panel_present && stop_tray_host
    start_sni_bus || { fail "tray service without a tray: a private session bus" "dbus-daemon did not start"; return; }
    rm -f "$E2E_ROOT/registrations.txt"
    if ! start_watcher --no-host; then
        fail "tray service without a tray: the stand-in watcher starts" "$(cat "$E2E_ROOT/watcher.out")"
        return
    fi
    new_profile tray-service-no-tray
    printf 'taskbar=1\n' >"$(settings_file)" # the close-box notice was seen before
    DBUS_SESSION_BUS_ADDRESS="$SNI_BUS" start_app --minimized 4>&-
    local app=$APP_PID main=""
    WHY='$(registrations) registrations'
    check "tray service without a tray: the item registers" wait_for 10 registered_times 1
    WHY='main window ${main:-none}, WM state $(wm_state "$main")'
    check "tray service without a tray: --minimized leaves the window minimised, not hidden" \
        wait_for 15 eval 'main="$(main_window '"$app"')"; [ -n "$main" ] && is_iconic "$main"'
    WHY='$(tail -n 3 "$(log_file)" | tr "\n" "|")'
    check "tray service without a tray: the log says why" grep -q "no tray on the screen shows its icons" "$(log_file)"

    kill -USR1 "$WATCHER_PID"
    WHY='$(tail -n 2 "$(log_file)" | tr "\n" "|")'
    check "tray service without a tray: the log says when a tray shows the icon" \
        wait_for 10 grep -q "A tray on the screen now shows the tray icon." "$(log_file)"
    # Brought back from minimised: the window manager's frame grows back from its minimised shape first.
    activate "$main"
    wait_for 5 eval 'is_viewable "$main" && [ "$(window_geometry "$(frame_of "$main")" | cut -d" " -f4)" -gt 100 ]'
    click_close_box "$main"
    WHY='map state $(map_state "$main"), WM state $(wm_state "$main")'
    check "tray service without a tray: once a tray shows the item, the close box hides the window" \
        wait_for 5 is_withdrawn "$main"
    WHY='$(registrations) registrations'
    check "tray service without a tray: the item did not register again" test "$(registrations)" = 1

    local service
    service="$(awk 'END { print $2 }' "$E2E_ROOT/registrations.txt")"
    gdbus call --address "$SNI_BUS" --dest "$service" --object-path /MenuBar \
        --method com.canonical.dbusmenu.Event 10001 clicked '<0>' 0 >"$E2E_ROOT/exit-call.out" 2>&1
    ends_cleanly "tray service without a tray: Exit in the item's menu ends the program" "$app"
    stop_watcher
}

shift $(($# > 0 ? 1 : 0))
cases=("$@")
[ ${#cases[@]} -gt 0 ] ||
    cases=(tray_icon theme_icon login_start close_box single_instance no_tray_host desktop_tray tray_service_without_tray)
for test_case in "${cases[@]}"; do
    echo "-- $test_case (at $((SECONDS - E2E_STARTED_AT)) s)"
    "case_$test_case"
done
e2e_summary
