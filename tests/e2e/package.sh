#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The Debian package: built with "dpkg-buildpackage -us -uc -b" from a fresh copy of the source (as
# on a fresh clone; the package build runs none of the tests, so this test does not loop), passed
# through lintian, its files, declared dependencies and maintainer script read with dpkg-deb, then
# unpacked into a private root (never installed on this machine) and the unpacked program started:
# its version, a --check without a display, and its window under a private X server.
#
#   tests/e2e/package.sh SOURCE-DIR PACKAGE-BUILD-DIR   (everything it writes stays in the build
#                                                        directory and a temporary folder)
set -u
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

package_test_args "$@"
require_tools Xvfb openbox xdotool xwininfo lintian appstreamcli desktop-file-validate man identify readelf
APP_ID=org.belfrost.Belfrost
build_started=$SECONDS
# The files git does not track, before and after: the build only reads the checkout, so it must add
# none (changes made to tracked files meanwhile are the developer's own).
untracked() {
    git -C "$SOURCE" status --porcelain --ignored 2>&1 | grep -E '^(\?\?|!!) '
}
CHECKOUT_BEFORE="$(untracked)"
build_deb "$SOURCE" "$PKG_BUILD"
WHY='$(tail -n 15 "$E2E_ROOT/dpkg-buildpackage.log")'
check "dpkg-buildpackage -us -uc -b makes belfrost_${VERSION}_amd64.deb ($((SECONDS - build_started)) s)" test -s "$DEB"
[ -s "$DEB" ] || { e2e_summary; exit 1; }
CHECKOUT_AFTER="$(untracked)"
WHY='$(diff <(echo "$CHECKOUT_BEFORE") <(echo "$CHECKOUT_AFTER"))'
check "the build adds no file to the checkout" test "$CHECKOUT_BEFORE" = "$CHECKOUT_AFTER"

# What the test command installs to build the program is in Build-Depends too (the test-only tools
# and the toolchain aside), so that "apt-get build-dep ." on a clean machine can build the package.
BUILD_DEPENDS="$(sed -n '/^Build-Depends:/,/^[A-Z][A-Za-z-]*: /p' "$SOURCE/debian/control" | sed '$d')"
BUILD_PKGS_NEEDED="$(bash -c 'eval "$(sed -n "/^BUILD_PKGS=(/,/)\$/p" "$1")"; printf "%s\n" "${BUILD_PKGS[@]}"' \
    _ "$SOURCE/scripts/install-deps")"
WHY='install-deps builds with: $(echo $BUILD_PKGS_NEEDED)'
check "scripts/install-deps names its build packages" test -n "$BUILD_PKGS_NEEDED"
for pkg in $BUILD_PKGS_NEEDED; do
    case "$pkg" in build-essential | ninja-build | libgtest-dev | googletest | ca-certificates) continue ;; esac
    WHY='$BUILD_DEPENDS'
    check "Build-Depends names $pkg" grep -qE "(^|[ ,])$pkg(,|\s|\(|$)" <<<"$BUILD_DEPENDS"
done

# Debian 12's lintian: no error and no warning. Every tag it prints, down to the pedantic ones, is
# shown, so that new ones are seen.
LINTIAN="$(lintian --display-info --pedantic --fail-on error,warning "$CHANGES" 2>&1)"
STATUS=$?
LINTIAN="$(grep -v '^running with root privileges' <<<"$LINTIAN")"
echo "lintian $(dpkg-query -W -f='${Version}' lintian) on $(basename "$CHANGES"):"
sed 's/^/  /' <<<"${LINTIAN:-(no tags)}"
WHY='$LINTIAN'
check "lintian reports no error and no warning" test "$STATUS" = 0

INFO="$(dpkg-deb -I "$DEB")"
FILES="$(dpkg-deb -c "$DEB" | awk '{ print $6 }')"
WHY='$INFO'
check "package name and version (CMakeLists.txt's)" \
    eval 'grep -q "^ Package: belfrost$" <<<"$INFO" && grep -q "^ Version: $VERSION$" <<<"$INFO"'
check "a maintainer with an address" grep -q '^ Maintainer: Belfrost Developers <maintainers@belfrost.org>$' <<<"$INFO"
for dep in libwxgtk3.2 libwxbase3.2 libcurl4 libxml2 libsdl2-2.0-0 libcap2-bin libc6 libstdc++6; do
    check "declares its dependency on $dep" grep -q "^ Depends:.*\b$dep" <<<"$INFO"
done
check "recommends the library's own translations (wx3.2-i18n)" grep -q '^ Recommends:.*\bwx3.2-i18n' <<<"$INFO"
EXPECTED=(
    ./usr/bin/belfrost ./usr/libexec/belfrost/belfrost-check
    ./usr/share/applications/$APP_ID.desktop ./usr/share/metainfo/$APP_ID.metainfo.xml
    ./usr/share/icons/hicolor/scalable/apps/$APP_ID.svg ./usr/share/man/man1/belfrost.1.gz
    ./usr/share/belfrost/alarm.wav ./usr/share/belfrost/Belfrost.ico
    ./usr/share/doc/belfrost/copyright ./usr/share/doc/belfrost/changelog.gz
    ./usr/share/doc/belfrost/README.md ./usr/share/doc/belfrost/docs/editor-check-now.png
)
# The translations, one catalogue per language the source names.
for language in $(grep -v '^#' "$SOURCE/po/LINGUAS"); do
    EXPECTED+=("./usr/share/locale/$language/LC_MESSAGES/belfrost.mo")
done
SIZES=(16 22 24 32 48 64 128 256)
for size in "${SIZES[@]}"; do
    EXPECTED+=("./usr/share/icons/hicolor/${size}x${size}/apps/$APP_ID.png")
done
for file in "${EXPECTED[@]}"; do
    WHY='not in: $FILES'
    check "holds $file" grep -qx -- "$file" <<<"$FILES"
done
WHY='$(grep "^\./usr/bin/." <<<"$FILES")'
check "puts only belfrost itself on the PATH" test "$(grep '^\./usr/bin/.' <<<"$FILES")" = ./usr/bin/belfrost
WHY='$(grep -v -e "^\./$" -e "^\./usr/" <<<"$FILES")'
check "installs under /usr only" test -z "$(grep -v -e '^\./$' -e '^\./usr/' <<<"$FILES")"

# hardening=+all: position-independent programs, read-only relocations bound at start (bindnow, which
# Debian 12 adds only when asked), the stack protector and the fortified C library functions.
for program in usr/bin/belfrost usr/libexec/belfrost/belfrost-check; do
    file="$SOURCE_COPY/debian/belfrost/$program"
    HARDENING="$(readelf -d -l --dyn-syms -W "$file" 2>&1)"
    WHY='$(grep -E "FLAGS|RELRO" <<<"$HARDENING")'
    check "/$program is built hardened (PIE, RELRO with BIND_NOW, stack protector, fortify)" \
        eval 'grep -qE "FLAGS_1.*NOW.*PIE" <<<"$HARDENING" && grep -q "GNU_RELRO" <<<"$HARDENING" &&
              grep -q "__stack_chk_fail" <<<"$HARDENING" && grep -qE "__[a-z]+_chk@" <<<"$HARDENING"'
done

# The maintainer script: the wake helper's capability at every configure, debhelper's part kept.
CONTROL="$E2E_ROOT/control"
dpkg-deb -e "$DEB" "$CONTROL"
WHY='$(cat "$CONTROL/postinst" 2>&1)'
check "the postinst gives the wake helper cap_wake_alarm, by name" \
    eval 'grep -q "^ *if ! setcap cap_wake_alarm+ep \"\$helper\"; then" "$CONTROL/postinst" &&
          grep -qx "helper=/usr/libexec/belfrost/belfrost-wake" "$CONTROL/postinst" &&
          ! grep -q "#DEBHELPER#" "$CONTROL/postinst"'

ROOT="$E2E_ROOT/root"
dpkg -x "$DEB" "$ROOT"
ENTRY="$ROOT/usr/share/applications/$APP_ID.desktop"
WHY='$(grep -E "^(Exec|Icon|StartupWMClass|Keywords)=" "$ENTRY")'
check "the menu entry starts belfrost with its icon, window class and keywords" \
    eval 'grep -qx "Exec=belfrost" "$ENTRY" && grep -qx "Icon=$APP_ID" "$ENTRY" &&
          grep -qx "StartupWMClass=Belfrost" "$ENTRY" && grep -qx "Keywords=alarm;clock;wake;school;closing;delay;" "$ENTRY"'
OUT="$(desktop-file-validate "$ENTRY" 2>&1)"
WHY='$OUT'
check "the menu entry is a valid desktop entry" test -z "$OUT"
OUT="$(appstreamcli validate --no-net "$ROOT/usr/share/metainfo/$APP_ID.metainfo.xml" 2>&1)"
STATUS=$?
WHY='$OUT'
check "the metainfo passes appstreamcli validate --no-net" test "$STATUS" = 0
OUT="$(LC_ALL=C.UTF-8 MANROFFSEQ='' MANWIDTH=80 man --warnings -E UTF-8 -l -Tutf8 -Z \
    "$ROOT/usr/share/man/man1/belfrost.1.gz" 2>&1 >/dev/null)"
WHY='$OUT'
check "the manual page formats without a warning" test -z "$OUT"
for size in "${SIZES[@]}"; do
    icon="$ROOT/usr/share/icons/hicolor/${size}x${size}/apps/$APP_ID.png"
    OUT="$(identify -format '%wx%h' "$icon" 2>&1)"
    WHY='$OUT'
    check "the ${size} px icon is ${size}x${size}" test "$OUT" = "${size}x${size}"
done

# The unpacked program, run from its data directory (an installed one finds the files in
# /usr/share/belfrost itself, which this machine does not have).
new_profile unpacked
run_unpacked() {
    (
        cd "$ROOT/usr/share/belfrost" || exit 1
        HOME="$PROFILE/home" XDG_CONFIG_HOME="$PROFILE/config" XDG_STATE_HOME="$PROFILE/state" \
            XDG_CACHE_HOME="$PROFILE/cache" XDG_RUNTIME_DIR="$PROFILE/runtime" NO_AT_BRIDGE=1 \
            GSETTINGS_BACKEND=memory GDK_BACKEND=x11 exec "$@"
    )
}
OUT="$(run_unpacked env -u DISPLAY timeout 30 "$ROOT/usr/bin/belfrost" --version 2>&1)"
WHY='$OUT'
check "the unpacked program tells its version" test "$OUT" = "belfrost $VERSION"
# The unpacked program looks for its check program in /usr/libexec/belfrost, where the package puts
# it: the unpacked directory is mounted there for this one command, in a mount namespace of its own.
if [ "$(id -u)" -eq 0 ] && command -v unshare >/dev/null; then
    OUT="$(run_unpacked env -u DISPLAY unshare --mount --propagation private -- sh -c \
        'mount --bind "$1/usr/libexec" /usr/libexec && exec timeout 60 "$1/usr/bin/belfrost" --check' \
        sh "$ROOT" 2>&1)"
    STATUS=$?
    WHY='status $STATUS: $OUT'
    check "the unpacked program checks without a display, with its check program from /usr/libexec/belfrost" \
        eval '[ $STATUS = 0 ] && grep -q "Decision: would ring" <<<"$OUT"'
else
    echo "note: not root, so the unpacked --check is left to tests/e2e/package-install.sh"
fi

start_display
start_window_manager
BELFROST_BIN="$ROOT/usr/bin/belfrost"
# One background subshell that becomes the program (exec), so that $! is the program's id.
(
    cd "$ROOT/usr/share/belfrost" || exit 1
    HOME="$PROFILE/home" XDG_CONFIG_HOME="$PROFILE/config" XDG_STATE_HOME="$PROFILE/state" \
        XDG_CACHE_HOME="$PROFILE/cache" XDG_RUNTIME_DIR="$PROFILE/runtime" NO_AT_BRIDGE=1 \
        GSETTINGS_BACKEND=memory GDK_BACKEND=x11 exec "$BELFROST_BIN"
) >>"$PROFILE/app.log" 2>&1 &
APP_PID=$!
E2E_PIDS+=($APP_PID)
WHY='$(tail -n 3 "$PROFILE/app.log")'
check "the unpacked program shows its window" wait_main_window "$APP_PID"
stop_pid "$APP_PID"

e2e_summary
