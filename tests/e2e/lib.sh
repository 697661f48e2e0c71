# SPDX-License-Identifier: GPL-3.0-or-later
# Shared helpers for the end-to-end tests: a private X display with a window manager and a tray
# host, a fresh profile per test, the real program, and ways to find and drive its windows from
# outside. Source it from bash; every wait is bounded and everything started is ended on exit.

E2E_ROOT="$(mktemp -d "${TMPDIR:-/tmp}/belfrost-e2e.XXXXXX")"
E2E_PIDS=()
E2E_PASSED=0
E2E_FAILED=0
E2E_STARTED_AT=$SECONDS
TRAYER_PID=""

e2e_require_tools() {
    local tool missing=()
    for tool in Xvfb openbox trayer xdotool xwininfo xprop import convert; do
        command -v "$tool" >/dev/null 2>&1 || missing+=("$tool")
    done
    if [ ${#missing[@]} -gt 0 ]; then
        echo "missing tools: ${missing[*]} (scripts/install-deps --test installs them)" >&2
        exit 2
    fi
}

# True while the process exists and has not ended (a zombie child counts as ended).
proc_running() {
    local state
    [ -r "/proc/$1/stat" ] || return 1
    state="$(sed 's/^.*) //' "/proc/$1/stat" 2>/dev/null | cut -d' ' -f1)"
    [ -n "$state" ] && [ "$state" != Z ]
}

# Ends one process started by these tests: politely, then for certain.
stop_pid() {
    local pid="$1" i
    proc_running "$pid" || return 0
    kill -CONT "$pid" 2>/dev/null
    kill "$pid" 2>/dev/null
    for i in $(seq 30); do
        proc_running "$pid" || return 0
        sleep 0.1
    done
    kill -9 "$pid" 2>/dev/null
}

e2e_cleanup() {
    local i
    for ((i = ${#E2E_PIDS[@]} - 1; i >= 0; i--)); do
        stop_pid "${E2E_PIDS[i]}"
    done
    wait 2>/dev/null
    if [ "$E2E_FAILED" -gt 0 ] || [ -n "${E2E_KEEP:-}" ]; then
        echo "Logs and screenshots kept in $E2E_ROOT"
    else
        rm -rf "$E2E_ROOT"
    fi
}
trap e2e_cleanup EXIT
trap 'exit 130' INT TERM

pass() {
    E2E_PASSED=$((E2E_PASSED + 1))
    echo "PASS: $1"
}

# fail NAME REASON: also keeps a screenshot and the program's log for a look afterwards.
fail() {
    E2E_FAILED=$((E2E_FAILED + 1))
    echo "FAIL: $1: $2"
    local shot="$E2E_ROOT/fail-$E2E_FAILED.png"
    [ -n "${DISPLAY:-}" ] && timeout 10 import -window root "$shot" 2>/dev/null && echo "      screenshot: $shot"
    if [ -n "${PROFILE:-}" ] && [ -s "$PROFILE/app.log" ]; then
        echo "      last lines of $PROFILE/app.log:"
        tail -n 5 "$PROFILE/app.log" | sed 's/^/        /'
    fi
}

# check NAME CMD...: PASS when CMD succeeds, FAIL otherwise. The reason given on failure is $WHY, expanded
# only then (so it can show the state after the wait: WHY='map state $(map_state "$main")').
check() {
    local name="$1" why="$WHY"
    shift
    WHY=""
    if "$@"; then
        pass "$name"
    elif [ -n "$why" ]; then
        fail "$name" "$(eval "echo \"$why\"")"
    else
        fail "$name" "'$*' failed"
    fi
}

e2e_summary() {
    echo "$(basename "$0" .sh): $((SECONDS - E2E_STARTED_AT)) s"
    echo "$E2E_PASSED passed, $E2E_FAILED failed"
    [ "$E2E_FAILED" -eq 0 ]
}

# deadline_ns SECONDS: the clock in nanoseconds that many seconds (a fraction allowed) from now.
deadline_ns() {
    # mawk's printf %d stops at 2^31, so awk gives milliseconds and bash scales them
    echo $(($(date +%s%N) + $(awk -v s="$1" 'BEGIN { printf "%d", s * 1000 }') * 1000000))
}

# wait_for SECONDS CMD...: polls CMD every 0.1 s until it succeeds; fails when time runs out.
wait_for() {
    local end
    end="$(deadline_ns "$1")"
    shift
    while ! "$@"; do
        [ "$(date +%s%N)" -ge "$end" ] && return 1
        sleep 0.1
    done
}

# holds_for SECONDS CMD...: true when CMD keeps succeeding for the whole time (a bounded "never").
holds_for() {
    local end
    end="$(deadline_ns "$1")"
    shift
    while [ "$(date +%s%N)" -lt "$end" ]; do
        "$@" || return 1
        sleep 0.1
    done
}

# --- The Debian package ---------------------------------------------------------------------------------------

# require_tools TOOL...: ends the test (status 2) when a tool is not on the PATH.
require_tools() {
    local tool
    for tool in "$@"; do
        command -v "$tool" >/dev/null 2>&1 || { echo "missing tool: $tool (scripts/install-deps --test)" >&2; exit 2; }
    done
}

# package_test_args SOURCE-DIR PACKAGE-BUILD-DIR: a package test's two arguments, checked, in SOURCE
# and PKG_BUILD; and the tools build_deb needs.
package_test_args() {
    SOURCE="${1:-}"
    PKG_BUILD="${2:-}"
    if [ -z "$SOURCE" ] || [ -z "$PKG_BUILD" ] || [ ! -f "$SOURCE/CMakeLists.txt" ]; then
        echo "usage: $0 SOURCE-DIR PACKAGE-BUILD-DIR" >&2
        exit 2
    fi
    SOURCE="$(cd "$SOURCE" && pwd)"
    require_tools dpkg-buildpackage dpkg-deb dpkg-parsechangelog dh tar
}

# project_version SOURCE-DIR: the version project() declares in CMakeLists.txt.
project_version() {
    sed -n 's/^project(Belfrost VERSION \([^ )]*\).*/\1/p' "$1/CMakeLists.txt"
}

# copy_source SOURCE-DIR DEST: the files of the source tree that git keeps or would keep (tracked, and
# new ones not ignored; with their changes not yet committed), as a fresh clone would have them
# plus the work in progress. Without git, the whole tree but for build directories.
copy_source() {
    local source="$1" dest="$2"
    mkdir -p "$dest" || return 1
    if git -C "$source" rev-parse --is-inside-work-tree >/dev/null 2>&1; then
        (
            cd "$source" || exit 1
            git ls-files -z --cached --others --exclude-standard --deduplicate |
                while IFS= read -r -d '' f; do [ -e "$f" ] || [ -L "$f" ] && printf '%s\0' "$f"; done |
                tar --null --no-recursion -T - -cf -
        ) | tar -C "$dest" -xf -
    else
        tar -C "$source" --exclude=./.git --exclude=./build --exclude='./build-*' -cf - . | tar -C "$dest" -xf -
    fi
}

# build_deb SOURCE-DIR PACKAGE-BUILD-DIR: builds the package the way Debian builds its own, with
# "dpkg-buildpackage -us -uc -b", in a fresh copy of the source in PACKAGE-BUILD-DIR/belfrost-VERSION
# (dpkg-buildpackage builds in the source tree and writes the package beside it, so the checkout is
# never touched). Sets VERSION, SOURCE_COPY, DEB (the package's path) and CHANGES (the .changes file
# lintian reads). The build's log is $E2E_ROOT/dpkg-buildpackage.log; fails when no package was made.
build_deb() {
    local source="$1" build="$2"
    VERSION="$(project_version "$source")"
    SOURCE_COPY="$build/belfrost-$VERSION"
    DEB="$build/belfrost_${VERSION}_amd64.deb"
    CHANGES="$build/belfrost_${VERSION}_amd64.changes"
    mkdir -p "$build" &&
        rm -rf "$SOURCE_COPY" "$build"/belfrost_"$VERSION"* "$build"/belfrost-dbgsym_"$VERSION"* &&
        copy_source "$source" "$SOURCE_COPY" || return 1
    (
        cd "$SOURCE_COPY" &&
            DEB_BUILD_OPTIONS="parallel=$(nproc) ${DEB_BUILD_OPTIONS:-}" timeout 1500 nice -n 5 \
                dpkg-buildpackage -us -uc -b
    ) >"$E2E_ROOT/dpkg-buildpackage.log" 2>&1 && test -s "$DEB"
}

# --- X display, window manager, tray host --------------------------------------------------------------------

XVFB_PID=""
OPENBOX_PID=""

# start_display: a new virtual X server on a free display number; exports DISPLAY.
start_display() {
    local fdfile="$E2E_ROOT/display" i
    : >"$fdfile"
    # -noreset: by default the server resets when its last client leaves, and a client connecting
    # at that moment is refused ("unable to open display"); the probe below followed by openbox's
    # start was such a pair.
    Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset 3>"$fdfile" >"$E2E_ROOT/xvfb.log" 2>&1 &
    XVFB_PID=$!
    E2E_PIDS+=($XVFB_PID)
    # -displayfd writes the number once the server listens; the whole line, so wait for its end.
    for i in $(seq 300); do
        grep -q '^[0-9][0-9]*$' "$fdfile" 2>/dev/null && break
        proc_running "$XVFB_PID" || break
        sleep 0.1
    done
    grep -q '^[0-9][0-9]*$' "$fdfile" 2>/dev/null || {
        echo "Xvfb did not start; its log:" >&2
        sed 's/^/  Xvfb: /' "$E2E_ROOT/xvfb.log" >&2
        exit 2
    }
    export DISPLAY=":$(head -n1 "$fdfile")"
    # Asked with a time limit each: a client can block while another one holds the server.
    wait_for 30 eval 'proc_running "$XVFB_PID" && timeout 5 xwininfo -root >/dev/null 2>&1' || {
        echo "display $DISPLAY does not answer; Xvfb's log:" >&2
        sed 's/^/  Xvfb: /' "$E2E_ROOT/xvfb.log" >&2
        exit 2
    }
}

# True once a window manager runs on $DISPLAY: the root window names its check window, and that
# window names itself (a property left by a window manager that has ended names a window that is gone).
wm_running() {
    local id self
    id="$(timeout 5 xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | awk '/window id/ { print $NF }')"
    [ -n "$id" ] || return 1
    self="$(timeout 5 xprop -id "$id" _NET_SUPPORTING_WM_CHECK 2>/dev/null | awk '/window id/ { print $NF }')"
    [ "$self" = "$id" ]
}

# launch_window_manager LOG: starts openbox on $DISPLAY and waits until it manages the screen, up to a
# minute, saying every 10 s that it is still waiting. Fails at once when openbox ends.
launch_window_manager() {
    local log="$1" waited
    mkdir -p "$E2E_ROOT/wm"
    HOME="$E2E_ROOT/wm" XDG_CONFIG_HOME="$E2E_ROOT/wm" XDG_CACHE_HOME="$E2E_ROOT/wm/cache" \
        openbox --sm-disable --debug >"$log" 2>&1 &
    OPENBOX_PID=$!
    E2E_PIDS+=($OPENBOX_PID)
    for waited in 10 20 30 40 50 60; do
        if wait_for 10 eval 'wm_running || ! proc_running "$OPENBOX_PID"'; then
            wm_running && proc_running "$OPENBOX_PID" && return 0
            echo "openbox ended on $DISPLAY before it managed the screen" >&2
            return 1
        fi
        echo "still waiting for openbox on $DISPLAY after $waited s" >&2
    done
    echo "openbox did not manage the screen on $DISPLAY within 60 s" >&2
    return 1
}

show_window_manager_log() {
    echo "  openbox's log ($1):" >&2
    tail -n 40 "$1" | sed 's/^/    openbox: /' >&2
    echo "  Xvfb: $(tail -n 5 "$E2E_ROOT/xvfb.log" | tr '\n' ' ')" >&2
}

# openbox gives windows a close box and turns a click on it into a close request the program may refuse.
# When it does not come up, its log is shown and it is tried once more on a fresh display.
start_window_manager() {
    local log="$E2E_ROOT/openbox.log"
    launch_window_manager "$log" && return 0
    show_window_manager_log "$log"
    echo "trying once more on a new display" >&2
    stop_pid "$OPENBOX_PID"
    stop_pid "$XVFB_PID"
    start_display
    log="$E2E_ROOT/openbox-2.log"
    launch_window_manager "$log" && return 0
    show_window_manager_log "$log"
    exit 2
}

# The tray host's panel window, or nothing while no tray host runs.
tray_panel() {
    xwininfo -root -tree 2>/dev/null | awk '/"panel": \("panel" "trayer"\)/ { print $1; exit }'
}

tray_panel_present() {
    [ -n "$(tray_panel)" ]
}

start_tray_host() {
    trayer --edge top --align right --widthtype pixel --width 120 --height 32 --SetDockType true \
        --transparent false >"$E2E_ROOT/trayer.log" 2>&1 &
    TRAYER_PID=$!
    E2E_PIDS+=($TRAYER_PID)
    wait_for 20 tray_panel_present || { echo "trayer did not start" >&2; exit 2; }
}

stop_tray_host() {
    stop_pid "$TRAYER_PID"
    wait_for 5 eval '! tray_panel_present'
}

# --- Profiles and the program ---------------------------------------------------------------------------------

# new_profile NAME: an empty home, settings, state, cache, data and runtime directory, and working directory.
new_profile() {
    PROFILE="$E2E_ROOT/$1"
    mkdir -p "$PROFILE/home" "$PROFILE/config" "$PROFILE/state" "$PROFILE/runtime" "$PROFILE/wd"
    chmod 700 "$PROFILE/runtime"
}

settings_file() {
    echo "$PROFILE/config/Belfrost.conf"
}

log_file() {
    echo "$PROFILE/state/Belfrost/belfrost.log"
}

# start_app: runs the program in the current profile; sets APP_PID.
start_app() {
    (
        cd "$PROFILE/wd" || exit 1
        HOME="$PROFILE/home" XDG_CONFIG_HOME="$PROFILE/config" XDG_STATE_HOME="$PROFILE/state" \
            XDG_CACHE_HOME="$PROFILE/cache" XDG_DATA_HOME="$PROFILE/data" XDG_RUNTIME_DIR="$PROFILE/runtime" \
            NO_AT_BRIDGE=1 GSETTINGS_BACKEND=memory GDK_BACKEND=x11 exec "$BELFROST_BIN" "$@"
    ) >>"$PROFILE/app.log" 2>&1 &
    APP_PID=$!
    E2E_PIDS+=($APP_PID)
}

# wait_exit PID SECONDS: waits for the program to end; sets EXIT_CODE (empty when it did not end).
wait_exit() {
    EXIT_CODE=""
    if wait_for "$2" eval "! proc_running $1"; then
        wait "$1" 2>/dev/null
        EXIT_CODE=$?
        return 0
    fi
    return 1
}

# --- Windows --------------------------------------------------------------------------------------------------

map_state() {
    xwininfo -id "$1" 2>/dev/null | awk '/Map State:/ { print $3 }'
}

is_viewable() {
    [ "$(map_state "$1")" = IsViewable ]
}

is_unmapped() {
    [ "$(map_state "$1")" = IsUnMapped ]
}

# The ICCCM state the window manager keeps: Normal, Iconic or Withdrawn.
wm_state() {
    xprop -id "$1" WM_STATE 2>/dev/null | awk '/window state:/ { print $3 }'
}

# window_geometry W: "X Y WIDTH HEIGHT" in root coordinates.
window_geometry() {
    xwininfo -id "$1" 2>/dev/null | awk '
        /Absolute upper-left X:/ { x = $4 } /Absolute upper-left Y:/ { y = $4 }
        /Width:/ { w = $2 } /Height:/ { h = $2 }
        END { if (w) print x, y, w, h }'
}

# visible_windows PID TITLE-REGEX: the program's mapped top-level windows with that title (regex, any case).
visible_windows() {
    xdotool search --all --onlyvisible --pid "$1" --name "$2" 2>/dev/null
}

# The program's main window: its largest window titled "Belfrost" (dialogs share the title; the tray
# icon's own small window may match the program name).
main_window() {
    local w x y width height best="" best_width=0
    for w in $(xdotool search --all --pid "$1" --name '^Belfrost$' 2>/dev/null); do
        read -r x y width height <<<"$(window_geometry "$w")"
        if [ -n "$width" ] && [ "$width" -gt "$best_width" ]; then
            best="$w"
            best_width="$width"
        fi
    done
    [ "$best_width" -ge 300 ] && echo "$best"
}

# wait_main_window PID: waits until the main window is shown; sets MAIN_WIN.
wait_main_window() {
    MAIN_WIN=""
    wait_for 15 eval 'MAIN_WIN="$(main_window '"$1"')"; [ -n "$MAIN_WIN" ] && is_viewable "$MAIN_WIN"'
}

# notice_window PID MAIN: a message box of the program, i.e. a shown window titled "Belfrost" other than
# the main window.
notice_window() {
    local w x y width height
    for w in $(visible_windows "$1" '^Belfrost$'); do
        [ "$w" = "$2" ] && continue
        read -r x y width height <<<"$(window_geometry "$w")"
        [ "${width:-0}" -ge 100 ] && { echo "$w"; return 0; }
    done
    return 1
}

# The tray icon's window: the program's window inside the tray host's panel. Prints
# "ID X Y WIDTH HEIGHT" (root coordinates) or nothing.
tray_icon() {
    local panel name
    panel="$(tray_panel)"
    [ -n "$panel" ] || return 1
    name="$(basename "$BELFROST_BIN")"
    xwininfo -tree -id "$panel" 2>/dev/null | awk -v name="$name" '
        index($0, "(\"" name "\" ") {
            id = $1
            n = split($NF, pos, "+"); x = pos[2]; y = pos[3]
            for (i = 1; i <= NF; i++) if ($i ~ /^[0-9]+x[0-9]+\+/) { split($i, s, /[x+]/); w = s[1]; h = s[2] }
            if (w >= 8 && h >= 8) { print id, x, y, w, h; exit }
        }'
}

tray_icon_present() {
    [ -n "$(tray_icon)" ]
}

# click_tray_icon BUTTON [REPEAT]: clicks the middle of the tray icon.
click_tray_icon() {
    local icon
    icon="$(tray_icon)"
    [ -n "$icon" ] || return 1
    set -- "$1" "${2:-1}" $icon
    xdotool mousemove $(($4 + $6 / 2)) $(($5 + $7 / 2)) sleep 0.05 click --repeat "$2" --delay 80 "$1"
}

# The window manager's frame around a client window.
frame_of() {
    xwininfo -children -id "$1" 2>/dev/null | awk '/Parent window id:/ { print $4 }'
}

# Clicks the close box at the right end of the window manager's title bar.
click_close_box() {
    local frame
    frame="$(frame_of "$1")"
    [ -n "$frame" ] || return 1
    set -- $(window_geometry "$frame")
    [ $# -eq 4 ] || return 1
    xdotool mousemove $(($1 + $3 - 12)) $(($2 + 10)) sleep 0.05 click 1
}

activate() {
    timeout 10 xdotool windowactivate --sync "$1" >/dev/null 2>&1
}

# menu_command W KEYS...: opens the window's menu bar with F10 and types the keys.
menu_command() {
    local w="$1"
    shift
    activate "$w" || return 1
    xdotool key F10
    sleep 0.4
    xdotool key --delay 60 "$@"
}

# file_menu W KEYS...: opens the window's File menu with a click on its title (F10 is now and then lost
# right after start-up) and types the keys; fails when the menu does not open. A click can be lost
# too, on a busy machine right after a modal box has closed: it is tried three times.
file_menu() {
    local w="$1" try
    shift
    for try in 1 2 3; do
        activate "$w" || continue
        xdotool mousemove --window "$w" 20 12 click 1
        if wait_for 3 eval '[ -n "$(popup_windows)" ]'; then
            sleep 0.2
            xdotool key --delay 80 "$@"
            return 0
        fi
    done
    return 1
}

# Popup menus of the program: shown override-redirect windows that carry its class.
popup_windows() {
    local name w
    name="$(basename "$BELFROST_BIN")"
    for w in $(xwininfo -root -children 2>/dev/null | awk -v name="$name" 'index($0, "(\"" name "\" ") { print $1 }'); do
        is_viewable "$w" && xwininfo -id "$w" | grep -q "Override Redirect State: yes" && echo "$w"
    done
}

has_popup() { [ -n "$(popup_windows)" ]; }
no_popup() { [ -z "$(popup_windows)" ]; }

# Opens the tray menu and chooses the item at POSITION (1-based) with the keyboard.
choose_tray_menu_item() {
    local keys=() i
    click_tray_icon 3 || return 1
    wait_for 5 has_popup || return 1
    for ((i = 0; i < $1; i++)); do keys+=(Down); done
    xdotool key --delay 80 "${keys[@]}" Return
    wait_for 5 no_popup
}

# exit_from_tray PID: "Exit" in the tray menu; true once the program has ended.
exit_from_tray() {
    choose_tray_menu_item 2 && wait_exit "$1" 10
}

# timers PID: the seconds left on each CLOCK_REALTIME_ALARM timer (clock id 8) the process holds.
timers() {
    local info
    for info in /proc/"$1"/fdinfo/*; do
        awk '$1 == "clockid:" && $2 == 8 { alarm = 1 } $1 == "it_value:" { sub(/^\(/, "", $2); sub(/,$/, "", $2); left = $2 }
             END { if (alarm) print left }' "$info" 2>/dev/null
    done
}

# holds_timer_for PID MOMENT: the process holds exactly one alarm timer, and it ends at MOMENT (epoch
# seconds, give or take three).
holds_timer_for() {
    local left expected
    left="$(timers "$1")"
    [ "$(echo "$left" | grep -c .)" -eq 1 ] || return 1
    expected=$(($2 - $(date +%s)))
    [ "$left" -ge $((expected - 3)) ] && [ "$left" -le $((expected + 3)) ]
}

# The belfrost-wake child of the program, if one runs.
helper_of() {
    pgrep -P "$1" -x belfrost-wake | head -n1
}

# screenshot FILE [WIDTHxHEIGHT+X+Y]
screenshot() {
    if [ -n "${2:-}" ]; then
        import -window root -crop "$2" +repage "$1"
    else
        import -window root "$1"
    fi
}
