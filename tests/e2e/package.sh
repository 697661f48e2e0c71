#!/usr/bin/env bash
# The Debian package: built with cpack from a build configured for /usr, its files and declared
# run-time dependencies read with dpkg-deb, then unpacked into a private root (never installed on
# this machine) and the unpacked program started: its version, a --check without a display, and
# its window under a private X server.
#
#   tests/e2e/package.sh SOURCE-DIR PACKAGE-BUILD-DIR   (the build directory is kept, so that a
#                                                        second run rebuilds only what changed)
set -u
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

package_test_args "$@"
require_tools Xvfb openbox xdotool xwininfo
build_deb "$SOURCE" "$PKG_BUILD"
WHY='$(tail -n 5 "$E2E_ROOT"/*.log)'
check "cpack -G DEB makes belfrost_${VERSION}_amd64.deb" test -s "$DEB"
[ -s "$DEB" ] || { e2e_summary; exit 1; }

INFO="$(dpkg-deb -I "$DEB")"
FILES="$(dpkg-deb -c "$DEB" | awk '{ print $6 }')"
WHY='$INFO'
check "package name and version" eval 'grep -q "^ Package: belfrost$" <<<"$INFO" && grep -q "^ Version: $VERSION$" <<<"$INFO"'
for dep in libwxgtk3.2 libwxbase3.2 libcurl4 libxml2 libsdl2-2.0 libc6 libstdc++6; do
    check "declares its dependency on $dep" grep -q "^ Depends:.*\b$dep" <<<"$INFO"
done
for file in ./usr/bin/belfrost ./usr/bin/belfrost-check ./usr/share/applications/belfrost.desktop \
    ./usr/share/icons/hicolor/48x48/apps/belfrost.png ./usr/share/belfrost/alarm.wav \
    ./usr/share/belfrost/Belfrost.ico ./usr/share/belfrost/belfrost-autostart.desktop \
    ./usr/share/doc/belfrost/README.md ./usr/share/doc/belfrost/docs/editor-check-now.png; do
    WHY='not in: $FILES'
    check "holds $file" grep -qx -- "$file" <<<"$FILES"
done
WHY='$(grep -v "^\./usr/" <<<"$FILES")'
check "installs under /usr only" test -z "$(grep -v -e '^\./$' -e '^\./usr/' <<<"$FILES")"

ROOT="$E2E_ROOT/root"
dpkg -x "$DEB" "$ROOT"
WHY='$(grep -E "^(Exec|Icon)=" "$ROOT/usr/share/applications/belfrost.desktop")'
check "the menu entry starts belfrost with its icon" \
    eval 'grep -qx "Exec=belfrost" "$ROOT/usr/share/applications/belfrost.desktop" &&
          grep -qx "Icon=belfrost" "$ROOT/usr/share/applications/belfrost.desktop"'
check "the autostart entry starts it minimised" grep -qx "Exec=belfrost --minimized" \
    "$ROOT/usr/share/belfrost/belfrost-autostart.desktop"

# The unpacked program, run from its data directory (an installed one finds the files in
# /usr/share/belfrost itself, which this machine does not have).
new_profile unpacked
run_unpacked() {
    (
        cd "$ROOT/usr/share/belfrost" || exit 1
        HOME="$PROFILE/home" XDG_CONFIG_HOME="$PROFILE/config" XDG_STATE_HOME="$PROFILE/state" \
            XDG_RUNTIME_DIR="$PROFILE/runtime" NO_AT_BRIDGE=1 GSETTINGS_BACKEND=memory GDK_BACKEND=x11 \
            exec "$@"
    )
}
OUT="$(run_unpacked env -u DISPLAY timeout 30 "$ROOT/usr/bin/belfrost" --version 2>&1)"
WHY='$OUT'
check "the unpacked program tells its version" test "$OUT" = "belfrost $VERSION"
OUT="$(run_unpacked env -u DISPLAY timeout 60 "$ROOT/usr/bin/belfrost" --check 2>&1)"
STATUS=$?
WHY='status $STATUS: $OUT'
check "the unpacked program checks without a display" eval '[ $STATUS = 0 ] && grep -q "Decision: would ring" <<<"$OUT"'

start_display
start_window_manager
BELFROST_BIN="$ROOT/usr/bin/belfrost"
# One background subshell that becomes the program (exec), so that $! is the program's id.
(
    cd "$ROOT/usr/share/belfrost" || exit 1
    HOME="$PROFILE/home" XDG_CONFIG_HOME="$PROFILE/config" XDG_STATE_HOME="$PROFILE/state" \
        XDG_RUNTIME_DIR="$PROFILE/runtime" NO_AT_BRIDGE=1 GSETTINGS_BACKEND=memory GDK_BACKEND=x11 \
        exec "$BELFROST_BIN"
) >>"$PROFILE/app.log" 2>&1 &
APP_PID=$!
E2E_PIDS+=($APP_PID)
WHY='$(tail -n 3 "$PROFILE/app.log")'
check "the unpacked program shows its window" wait_main_window "$APP_PID"
stop_pid "$APP_PID"

e2e_summary
