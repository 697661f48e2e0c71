#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The Debian package built and installed the way a user of each supported Debian release does it, on
# clean Debian roots made with debootstrap (minbase: nothing beyond what apt itself needs) from the
# mirror this machine's apt uses: Debian 12 (bookworm) and Debian 13 (trixie). For each release:
#   - in one root, "apt-get build-dep" installs the build dependencies from that release, the package
#     is built there with "dpkg-buildpackage -us -uc -b" as an ordinary user, and that release's
#     lintian reads it (Debian 12's must report no error and no warning; Debian 13's tags are shown);
#   - in a second, untouched root, "apt-get install ./belfrost_<version>_amd64.deb" has to find every
#     library the package declares; then the installed files, the wake helper's capability, the
#     command line, the menu entry started as an ordinary user on a private X server (its window, its
#     tray icon, a test ring with the installed sound, "Start Belfrost when I log in" chosen in its
#     File menu and the autostart entry's command), and "apt-get remove" and "purge" taking every file
#     away again.
# Prints how long each step took.
#
#   tests/e2e/package-install.sh SOURCE-DIR PACKAGE-BUILD-DIR [RELEASE...]   (bookworm trixie by default)
#
# Needs root (debootstrap, chroot, mounts) and the Debian mirror. Each release's clean root is made
# once and kept as a tar file in ${XDG_CACHE_HOME:-~/.cache}/belfrost-package-root/; each run unpacks
# fresh copies of it, so nothing one run installs is there for the next. The packages apt downloads
# are kept there too, per release (apt checks each one against the mirror's index before it uses
# it). The copies live on a tmpfs mounted for the run. What a command in them needs mounted (/proc,
# /dev, /sys, the X socket directory) is mounted in a private mount namespace that ends with that
# command, so none of it outlives it; on exit, once findmnt shows nothing else mounted below the
# tmpfs and no process runs in it, the tmpfs is unmounted. The packages built are kept in
# PACKAGE-BUILD-DIR/RELEASE. E2E_KEEP=1 keeps the copies mounted, and the logs;
# BELFROST_PACKAGE_SHOT=FILE saves a screenshot of the program installed on Debian 12.
set -u

# Several releases: one run of this script for each, with its own roots, logs and summary.
if [ $# -ne 3 ]; then
    [ $# -ge 2 ] || { echo "usage: $0 SOURCE-DIR PACKAGE-BUILD-DIR [RELEASE...]" >&2; exit 2; }
    source_dir="$1" build_dir="$2"
    shift 2
    [ $# -gt 0 ] || set -- bookworm trixie
    status=0
    results=()
    for release in "$@"; do
        echo "=== Debian $release"
        bash "$0" "$source_dir" "$build_dir" "$release"
        rc=$?
        results+=("$release: $([ $rc = 0 ] && echo passed || echo "FAILED (status $rc)")")
        [ $rc = 0 ] || status=1
    done
    printf '%s\n' "${results[@]}"
    exit $status
fi

source "$(dirname "${BASH_SOURCE[0]}")/alarm_lib.sh"

package_test_args "$1" "$2"
SUITE="$3"
[ "$(id -u)" -eq 0 ] || { echo "$0 needs root (debootstrap, chroot and mounts)" >&2; exit 2; }
e2e_require_tools
require_tools debootstrap unshare chroot findmnt python3 desktop-file-validate

CACHE="${XDG_CACHE_HOME:-$HOME/.cache}/belfrost-package-root"
PRISTINE="$CACHE/$SUITE-minbase-amd64.tar"
ARCHIVES="$CACHE/archives-$SUITE"
ROOTS="$E2E_ROOT/roots"
BUILD_ROOT="$ROOTS/build"
INSTALL_ROOT="$ROOTS/install"
ROOT="$BUILD_ROOT" # the copy in_root works in; the install steps switch it
USER_NAME=pat
USER_HOME="/home/$USER_NAME"
APP_ID=org.belfrost.Belfrost
VERSION="$(project_version "$SOURCE")"
DEB_NAME="belfrost_${VERSION}_amd64.deb"
OUT_DIR="$PKG_BUILD/$SUITE"
TIMES=()

# note_time LABEL START: notes the time since START (nanoseconds, date +%s%N) under LABEL.
note_time() {
    TIMES+=("$(awk -v ns=$(($(date +%s%N) - $2)) 'BEGIN { printf "%6.1f s", ns / 1e9 }')  $1")
}

# timed LABEL CMD...: runs CMD and notes how long it took under LABEL; returns CMD's status.
timed() {
    local label="$1" start status
    shift
    start="$(date +%s%N)"
    "$@"
    status=$?
    note_time "$label" "$start"
    return $status
}

# The summary so far, with the times, and the end of the run.
finish() {
    echo "Times on Debian $SUITE (packages in the install root: ${PACKAGES_BEFORE:-?} before," \
        "${PACKAGES_AFTER:-?} with belfrost; apt downloaded ${DOWNLOADED:-nothing} for the build," \
        "${DOWNLOADED_INSTALL:-nothing} for the install):"
    printf '  %s\n' "${TIMES[@]}"
    e2e_summary
    exit $?
}

# --- Where this machine's apt takes Debian from ----------------------------------------------------------------

# apt_source SUITE: the first address this machine's apt takes SUITE's binary packages from, read
# from one-line entries (sources.list, *.list) and deb822 stanzas (*.sources) alike; nothing when
# no enabled entry names SUITE.
apt_source() {
    local suite="$1" f
    {
        for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
            [ -r "$f" ] || continue
            awk -v suite="$suite" '
                $1 == "deb" {
                    i = 2
                    if ($i ~ /^\[/) { while (i < NF && $i !~ /\]$/) i++; i++ }
                    if ($(i + 1) == suite) print $i
                }' "$f"
        done
        for f in /etc/apt/sources.list.d/*.sources; do
            [ -r "$f" ] || continue
            awk -v suite="$suite" '
                function stanza_end() {
                    if (deb && enabled && index(" " suites " ", " " suite " ")) { split(uris, u, " "); print u[1] }
                    deb = 0; enabled = 1; suites = ""; uris = ""
                }
                BEGIN { enabled = 1 }
                /^[ \t]*#/ { next }
                /^[ \t]*$/ { stanza_end(); next }
                tolower($1) == "types:" { deb = index(" " $0 " ", " deb ") > 0 }
                tolower($1) == "uris:" { $1 = ""; uris = $0 }
                tolower($1) == "suites:" { $1 = ""; suites = $0 }
                tolower($1) == "enabled:" { enabled = tolower($2) != "no" }
                END { stanza_end() }' "$f"
        done
    } | head -n1
}

# The release's own entries when this machine has them, else those of the machine's own release with the
# release's name: the same mirror carries both.
HOST_SUITE="$(. /etc/os-release && echo "${VERSION_CODENAME:-}")"
MIRROR="$(apt_source "$SUITE")"
MIRROR="${MIRROR:-$(apt_source "$HOST_SUITE")}"
MIRROR="${MIRROR:-http://deb.debian.org/debian}"
UPDATES="$(apt_source "$SUITE-updates")"
UPDATES="${UPDATES:-$(apt_source "$HOST_SUITE-updates")}"
SECURITY="$(apt_source "$SUITE-security")"
SECURITY="${SECURITY:-$(apt_source "$HOST_SUITE-security")}"

# --- The copies and what runs in them --------------------------------------------------------------------------

# The processes whose root directory is DIR or lies below it.
processes_in() {
    local dir="$1" p root
    for p in /proc/[0-9]*; do
        root="$(readlink "$p/root" 2>/dev/null)" || continue
        case "$root" in "$dir" | "$dir"/*) echo "${p#/proc/}" ;; esac
    done
}

# mounts_below DIR: the mount points at DIR or below it, one a line.
mounts_below() {
    findmnt -rn -o TARGET | awk -v d="$1" '$0 == d || index($0, d "/") == 1'
}

# The copies live on a tmpfs of their own (this machine's disk makes dpkg's many small synced writes,
# and deleting a root afterwards, slow); unmounting it, once nothing runs in it and nothing else is
# mounted below it, frees it all at once.
mount_roots_tmpfs() {
    mkdir -p "$ROOTS" && mount -t tmpfs -o size=8g,mode=755 belfrost-package-root "$ROOTS"
}

package_root_cleanup() {
    local pid mounts
    for pid in $(processes_in "$ROOTS"); do
        stop_pid "$pid"
    done
    mounts="$(mounts_below "$ROOTS")"
    [ -n "$mounts" ] || return 0
    if [ -n "${E2E_KEEP:-}" ]; then
        echo "The roots are kept in $ROOTS (a tmpfs: umount it when done)"
        return 0
    fi
    if [ "$mounts" = "$ROOTS" ] && [ -z "$(processes_in "$ROOTS")" ] && umount "$ROOTS"; then
        return 0
    fi
    echo "$ROOTS left as it is: mounted there: $(echo $mounts); processes running there: $(echo $(processes_in "$ROOTS"))" >&2
    E2E_KEEP=1 # so that e2e_cleanup does not remove it either
}
trap 'package_root_cleanup; e2e_cleanup' EXIT

# in_root [--user] [--x] CMD...: runs CMD in the copy, as root or (--user) as the ordinary user, with
# /proc, /dev and /sys (and with --x the X server's socket directory) mounted in a mount namespace
# of its own, which ends with CMD. Each step execs the next, so with IN_ROOT_EXEC=exec in a
# background subshell, $! is CMD's process id. The environment is only what CMD is given (start it
# with "env -i ...").
in_root() {
    local userspec="" x=0
    while :; do
        case "$1" in
            --user) userspec="$USER_ID:$USER_ID" ;;
            --x) x=1 ;;
            *) break ;;
        esac
        shift
    done
    ${IN_ROOT_EXEC:-} unshare --mount --propagation private -- /bin/bash -c '
        set -e
        root="$1" userspec="$2" x="$3"
        shift 3
        mount -t proc proc "$root/proc"
        mount --rbind /dev "$root/dev"
        mount -t sysfs sysfs "$root/sys"
        if [ "$x" = 1 ]; then
            mkdir -p "$root/tmp/.X11-unix"
            mount --bind /tmp/.X11-unix "$root/tmp/.X11-unix"
        fi
        exec chroot ${userspec:+--userspec="$userspec"} "$root" "$@"
    ' in-root "$ROOT" "$userspec" "$x" "$@"
}

ROOT_ENV=(env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LANG=C.UTF-8 DEBIAN_FRONTEND=noninteractive)
as_root() {
    in_root "${ROOT_ENV[@]}" "$@"
}

# as_user CMD...: CMD as the ordinary user in its home directory, with a login's plain environment
# and no display.
USER_ENV=(env -i -C "$USER_HOME" HOME="$USER_HOME" USER="$USER_NAME" LOGNAME="$USER_NAME" SHELL=/bin/bash
          PATH=/usr/local/bin:/usr/bin:/bin LANG=C.UTF-8)
as_user() {
    in_root --user "${USER_ENV[@]}" "$@"
}

# --- The clean roots -------------------------------------------------------------------------------------------

# make_pristine_root DIR: debootstrap's minbase root of $SUITE from $MIRROR, made in the (empty) DIR and
# packed from there into $PRISTINE.
make_pristine_root() {
    echo "making a clean $SUITE root from $MIRROR (once; later runs reuse it)"
    if ! unshare --mount --propagation private -- \
        debootstrap --variant=minbase --arch=amd64 "$SUITE" "$1" "$MIRROR" >"$E2E_ROOT/debootstrap.log" 2>&1; then
        tail -n 20 "$E2E_ROOT/debootstrap.log" >&2
        return 1
    fi
    # The packages debootstrap fetched are not part of an installed system.
    rm -f "$1"/var/cache/apt/archives/*.deb
    mkdir -p "$CACHE" && tar --numeric-owner --xattrs -C "$1" -cf "$PRISTINE.part" . &&
        mv "$PRISTINE.part" "$PRISTINE"
}

# prepare_root DIR: apt's sources for $SUITE, name resolution, no service starts (there is no init),
# the packages kept from earlier runs, and the ordinary user.
prepare_root() {
    local dir="$1"
    {
        echo "deb $MIRROR $SUITE main"
        [ -n "$UPDATES" ] && echo "deb $UPDATES $SUITE-updates main"
        [ -n "$SECURITY" ] && echo "deb $SECURITY $SUITE-security main"
    } >"$dir/etc/apt/sources.list"
    rm -f "$dir"/etc/apt/sources.list.d/*
    cp /etc/resolv.conf "$dir/etc/resolv.conf"
    printf '#!/bin/sh\nexit 101\n' >"$dir/usr/sbin/policy-rc.d"
    chmod 755 "$dir/usr/sbin/policy-rc.d"
    mkdir -p "$ARCHIVES"
    find "$ARCHIVES" -maxdepth 1 -name '*.deb' -exec cp -t "$dir/var/cache/apt/archives/" {} +
    ROOT="$dir" as_root useradd --create-home --shell /bin/bash "$USER_NAME" >>"$E2E_ROOT/useradd.log" 2>&1
}

mount_roots_tmpfs || { echo "could not mount a tmpfs on $ROOTS" >&2; exit 2; }
mkdir -p "$BUILD_ROOT" "$INSTALL_ROOT"
if [ -s "$PRISTINE" ]; then
    echo "reusing the clean $SUITE root in $PRISTINE"
else
    timed "debootstrap --variant=minbase $SUITE, packed into the cache" make_pristine_root "$BUILD_ROOT"
    rm -rf "$BUILD_ROOT" && mkdir -p "$BUILD_ROOT"
fi
for dir in "$BUILD_ROOT" "$INSTALL_ROOT"; do
    [ -s "$PRISTINE" ] && timed "fresh copy of the clean root ($(basename "$dir"))" \
        tar --numeric-owner --xattrs -C "$dir" -xf "$PRISTINE"
done
WHY='$(tail -n 5 "$E2E_ROOT/debootstrap.log" 2>/dev/null)'
check "a clean $SUITE root, packed in the cache and copied twice here" \
    eval 'test -s "$PRISTINE" && test -x "$BUILD_ROOT/usr/bin/apt-get" && test -x "$INSTALL_ROOT/usr/bin/apt-get"'
[ -x "$INSTALL_ROOT/usr/bin/apt-get" ] || finish
prepare_root "$BUILD_ROOT"
prepare_root "$INSTALL_ROOT"
user_id() {
    awk -F: -v u="$USER_NAME" '$1 == u { print $3 }' "$1/etc/passwd"
}
USER_ID="$(user_id "$INSTALL_ROOT")"
WHY='$(cat "$E2E_ROOT/useradd.log")'
check "an ordinary user $USER_NAME in both roots" eval '[ -n "$USER_ID" ] && [ "$USER_ID" = "$(user_id "$BUILD_ROOT")" ]'
[ -n "$USER_ID" ] || finish

# keep_downloads: this run's downloads, from both roots, for the next run, and only those.
keep_downloads() {
    local dir
    find "$ARCHIVES" -maxdepth 1 -name '*.deb' -delete
    for dir in "$BUILD_ROOT" "$INSTALL_ROOT"; do
        find "$dir/var/cache/apt/archives" -maxdepth 1 -name '*.deb' -exec cp -n -t "$ARCHIVES/" {} +
    done
}

# --- The package built on this release -------------------------------------------------------------------------

ROOT="$BUILD_ROOT"
SRC="$USER_HOME/belfrost-$VERSION"
copy_source "$SOURCE" "$ROOT$SRC" && chown -R "$USER_ID:$USER_ID" "$ROOT$SRC"
timed "apt-get update (build root)" as_root apt-get update >"$E2E_ROOT/apt-update-build.log" 2>&1
timed "apt-get install lintian appstream" as_root apt-get install -y --no-install-recommends lintian appstream \
    >"$E2E_ROOT/apt-tools.log" 2>&1
timed "apt-get build-dep ." as_root env -C "$SRC" apt-get build-dep -y --no-install-recommends . \
    >"$E2E_ROOT/apt-build-dep.log" 2>&1
STATUS=$?
DOWNLOADED="$(awk '/^Fetched / { print $2, $3 }' "$E2E_ROOT"/apt-tools.log "$E2E_ROOT/apt-build-dep.log" | paste -sd+)"
WHY='status $STATUS: $(tail -n 15 "$E2E_ROOT/apt-build-dep.log")'
check "apt-get build-dep . installs the build dependencies from $SUITE" test "$STATUS" = 0
timed "dpkg-buildpackage -us -uc -b" in_root --user "${USER_ENV[@]}" DEB_BUILD_OPTIONS="parallel=$(nproc)" \
    sh -c "cd '$SRC' && nice -n 5 dpkg-buildpackage -us -uc -b" >"$E2E_ROOT/dpkg-buildpackage.log" 2>&1
WHY='$(tail -n 15 "$E2E_ROOT/dpkg-buildpackage.log")'
check "dpkg-buildpackage -us -uc -b builds $DEB_NAME as $USER_NAME" test -s "$ROOT$USER_HOME/$DEB_NAME"
keep_downloads
[ -s "$ROOT$USER_HOME/$DEB_NAME" ] || finish
mkdir -p "$OUT_DIR" && cp "$ROOT$USER_HOME"/belfrost*_"$VERSION"_amd64.* "$OUT_DIR/"

LINTIAN_VERSION="$(as_root dpkg-query -W -f='${Version}' lintian)"
started_ns="$(date +%s%N)"
LINTIAN="$(as_user lintian --display-info --pedantic --fail-on error,warning "belfrost_${VERSION}_amd64.changes" 2>&1)"
STATUS=$?
note_time "lintian" "$started_ns"
echo "lintian $LINTIAN_VERSION (Debian $SUITE) on belfrost_${VERSION}_amd64.changes:"
sed 's/^/  /' <<<"${LINTIAN:-(no tags)}"
printf '%s\n' "${LINTIAN:-(no tags)}" >"$OUT_DIR/lintian.txt"
WHY='$LINTIAN'
if [ "$SUITE" = bookworm ]; then
    check "Debian 12's lintian reports no error and no warning" test "$STATUS" = 0
else
    check "Debian $SUITE's lintian reports no error (its tags are shown above)" eval '! grep -q "^E: " <<<"$LINTIAN"'
fi
OUT="$(as_user appstreamcli validate --no-net "$SRC/debian/belfrost/usr/share/metainfo/$APP_ID.metainfo.xml" 2>&1)"
STATUS=$?
echo "appstreamcli $(as_root dpkg-query -W -f='${Version}' appstream) (Debian $SUITE) validate --no-net:"
sed 's/^/  /' <<<"$OUT"
printf '%s\n' "$OUT" >"$OUT_DIR/appstream.txt"
WHY='$OUT'
if [ "$SUITE" = bookworm ]; then
    check "Debian 12's appstreamcli validates the metainfo" test "$STATUS" = 0
else
    check "Debian $SUITE's appstreamcli finds no error in the metainfo (its notes are shown above)" \
        eval '! grep -q "^E: " <<<"$OUT"'
fi

# --- apt-get install, in the untouched root --------------------------------------------------------------------

ROOT="$INSTALL_ROOT"
cp "$OUT_DIR/$DEB_NAME" "$ROOT/tmp/"
PACKAGES_BEFORE="$(as_root dpkg-query -W -f='${Package}\n' | wc -l)"
timed "apt-get update (install root)" as_root apt-get update >"$E2E_ROOT/apt-update.log" 2>&1 &&
    timed "apt-get install ./$DEB_NAME" as_root env -C /tmp apt-get install -y "./$DEB_NAME" \
        >"$E2E_ROOT/apt-install.log" 2>&1
WHY='$(tail -n 15 "$E2E_ROOT"/apt-update.log "$E2E_ROOT"/apt-install.log 2>/dev/null)'
check "apt-get installs the package with the libraries it declares" \
    eval 'as_root dpkg-query -W -f="\${Status} \${Version}" belfrost | grep -qx "install ok installed $VERSION"'
PACKAGES_AFTER="$(as_root dpkg-query -W -f='${Package}\n' | wc -l)"
DOWNLOADED_INSTALL="$(awk '/^Fetched / { print $2, $3 }' "$E2E_ROOT/apt-install.log")"
keep_downloads
WHY='$(grep -iE "warn|error" "$E2E_ROOT/apt-install.log")'
check "the install prints no warning" eval '! grep -qiE "^(W|E):|warning" "$E2E_ROOT/apt-install.log"'

# --- What it installed -----------------------------------------------------------------------------------------

ENTRY=/usr/share/applications/$APP_ID.desktop
PACKAGE_FILES="$(as_root dpkg-query -L belfrost)"
INSTALLED=(
    /usr/bin/belfrost /usr/libexec/belfrost/belfrost-check "$ENTRY" /usr/share/metainfo/$APP_ID.metainfo.xml
    /usr/share/icons/hicolor/48x48/apps/$APP_ID.png /usr/share/icons/hicolor/scalable/apps/$APP_ID.svg
    /usr/share/man/man1/belfrost.1.gz /usr/share/belfrost/alarm.wav /usr/share/belfrost/Belfrost.ico
    /usr/share/doc/belfrost/README.md /usr/share/doc/belfrost/copyright /usr/share/doc/belfrost/changelog.gz
)
for file in "${INSTALLED[@]}"; do
    check "installs $file" test -s "$ROOT$file"
done
for program in /usr/bin/belfrost /usr/libexec/belfrost/belfrost-check; do
    OUT="$(as_root ldd "$program" 2>&1)"
    WHY='$(grep "not found" <<<"$OUT")'
    check "every library $program links is installed" eval '! grep -q "not found" <<<"$OUT"'
done
OUT="$(desktop-file-validate "$ROOT$ENTRY" 2>&1)"
WHY='$OUT'
check "the menu entry is a valid desktop entry" test -z "$OUT"

# The wake helper's capability, given by the postinst at every configure. Until the helper is part
# of the package, a stand-in file at its place shows what the postinst does: it gives the capability,
# and where setcap fails (a file system that keeps none) it warns and the configure still succeeds.
WAKE=/usr/libexec/belfrost/belfrost-wake
POSTINST=/var/lib/dpkg/info/belfrost.postinst
if [ -e "$ROOT$WAKE" ]; then
    OUT="$(as_root getcap "$WAKE" 2>&1)"
    WHY='getcap: $OUT'
    check "the installed wake helper has cap_wake_alarm" grep -q "cap_wake_alarm[=+]ep" <<<"$OUT"
else
    cp "$ROOT/bin/true" "$ROOT$WAKE"
    OUT="$(as_root sh -c "$POSTINST configure $VERSION && getcap $WAKE" 2>&1)"
    WHY='$OUT'
    check "the postinst gives a wake helper at $WAKE cap_wake_alarm" grep -q "cap_wake_alarm[=+]ep" <<<"$OUT"
    mkdir -p "$ROOT/tmp/failing"
    printf '#!/bin/sh\necho "setcap: Operation not supported" >&2\nexit 1\n' >"$ROOT/tmp/failing/setcap"
    chmod 755 "$ROOT/tmp/failing/setcap"
    OUT="$(in_root env -i PATH=/tmp/failing:/usr/sbin:/usr/bin:/sbin:/bin "$POSTINST" configure "$VERSION" 2>&1)"
    STATUS=$?
    WHY='status $STATUS: $OUT'
    check "where setcap fails, the postinst warns and succeeds" \
        eval '[ "$STATUS" = 0 ] && grep -q "warning: could not give $WAKE the capability cap_wake_alarm" <<<"$OUT"'
    rm -rf "$ROOT$WAKE" "$ROOT/tmp/failing"
fi

# --- The command line, as the ordinary user --------------------------------------------------------------------

OUT="$(as_user timeout 30 belfrost --version 2>&1)"
WHY='$OUT'
check "belfrost --version tells $VERSION" test "$OUT" = "belfrost $VERSION"
OUT="$(as_user sh -c 'command -v belfrost-check' 2>&1)"
WHY='the user finds $OUT'
check "belfrost-check is not on the user's PATH" test -z "$OUT"

PAGES="$E2E_ROOT/pages"
mkdir -p "$PAGES"
printf '<html><body><p>%s</p></body></html>\n' "$PHRASE_DELAY" >"$PAGES/delay.html"
printf '<html><body><p>North School Closed</p></body></html>\n' >"$PAGES/closed.html"
start_server pages "$PAGES"
URL="http://127.0.0.1:$SERVER_PORT/page"
# exit status | what the output says | case | the stored condition, as write_settings takes it
# ("URL|PHRASE|HR|MIN|COMPLETE|ENABLED"; empty: no settings at all). read gives the last field the
# rest of the line, '|' and all.
CHECKS=(
    "0|Decision: would ring|nothing stored|"
    "1|Decision: would delay to 8:30|a page posts the delay|$URL/delay.html|$PHRASE_DELAY|2|0|0|1"
    "2|Decision: would switch the alarm off|a page posts the closing|$URL/closed.html|North School Closed|0|0|1|1"
    "3|could not be fetched|the page cannot be fetched|http://127.0.0.1:$(free_port)/gone|$PHRASE_DELAY|2|0|0|1"
)
SETTINGS="$ROOT$USER_HOME/.config/Belfrost.conf"
install -d -m 700 -o "$USER_ID" -g "$USER_ID" "$(dirname "$SETTINGS")"
n=0
for row in "${CHECKS[@]}"; do
    IFS='|' read -r status expected name condition <<<"$row"
    n=$((n + 1))
    rm -f "$SETTINGS"
    if [ -n "$condition" ]; then
        new_profile "check-$n"
        write_settings 6 30 0 "$condition"
        install -m 600 -o "$USER_ID" -g "$USER_ID" "$(settings_file)" "$SETTINGS"
    fi
    OUT="$(as_user timeout 120 belfrost --check 2>&1)"
    STATUS=$?
    WHY='status $STATUS, not $status: $OUT'
    check "belfrost --check without a display, $name: status $status" \
        eval '[ "$STATUS" = "$status" ] && grep -qF -- "$expected" <<<"$OUT"'
done
rm -f "$SETTINGS"
# The copy of the last page fetched is in the user's cache folder, readable by the user alone, and not
# in the folder the program was started from (the home folder).
COPY="$ROOT$USER_HOME/.cache/Belfrost/BelfrostTmp.html"
WHY='$(ls -la "$ROOT$USER_HOME" "$(dirname "$COPY")" 2>&1)'
check "the page copy is $USER_HOME/.cache/Belfrost/BelfrostTmp.html, mode 600, none in the home folder" \
    eval '[ "$(stat -c %a "$COPY" 2>/dev/null)" = 600 ] && [ ! -e "$ROOT$USER_HOME/BelfrostTmp.html" ]'

# --- Started from the menu -------------------------------------------------------------------------------------

# The command of the entry's Exec key, as a menu runs it: field codes dropped, split into words.
desktop_exec() {
    local exec
    exec="$(awk '/^\[/ { group = $0 } group == "[Desktop Entry]" && /^Exec=/ { sub(/^Exec=/, ""); print; exit }' "$1")"
    sed -e 's/ *%[fFuUdDnNickvm]//g' -e 's/%%/%/g' <<<"$exec"
}
EXEC="$(desktop_exec "$ROOT$ENTRY")"
read -r -a EXEC_WORDS <<<"$EXEC"
WHY='Exec=$EXEC; the user finds: $(as_user sh -c "command -v ${EXEC_WORDS[0]:-nothing}" 2>&1)'
check "the menu entry's command ($EXEC) is the installed program" \
    eval '[ "$(as_user sh -c "command -v ${EXEC_WORDS[0]:-nothing}")" = /usr/bin/belfrost ]'

start_display
start_window_manager
start_tray_host
BELFROST_BIN=/usr/bin/belfrost # names the tray icon's window for lib.sh
APP_LOG="$ROOT$USER_HOME/.local/state/Belfrost/belfrost.log"
AUDIO="$ROOT$USER_HOME/audio.raw"
# start_as_user CMD...: CMD as the ordinary user on the display; sets APP_PID. The sound goes to a
# file through SDL's disk driver: the copy has no sound card.
start_as_user() {
    (
        IN_ROOT_EXEC=exec
        in_root --user --x "${USER_ENV[@]}" DISPLAY="$DISPLAY" NO_AT_BRIDGE=1 SDL_AUDIODRIVER=disk \
            SDL_DISKAUDIOFILE="$USER_HOME/audio.raw" "$@"
    ) >>"$E2E_ROOT/app.log" 2>&1 &
    APP_PID=$!
    E2E_PIDS+=($APP_PID)
}
# Armed for 6:30 at start, with nothing to check: the wake helper that the postinst gave its capability
# holds the kernel's alarm timer for two minutes before the ring (for the ring itself when that is
# nearer than two minutes).
new_profile menu
write_settings 6 30 1
install -m 600 -o "$USER_ID" -g "$USER_ID" "$(settings_file)" "$SETTINGS"
RING="$(as_user date -d 06:30 +%s)"
[ "$RING" -gt "$(date +%s)" ] || RING="$(as_user date -d 'tomorrow 06:30' +%s)"
WAKE_AT=$((RING - 120))
[ "$WAKE_AT" -gt "$(date +%s)" ] || WAKE_AT=$RING
# The program's processes in the copy (the host's own are not looked at).
root_processes() {
    local pid
    for pid in $(pgrep -x 'belfrost|belfrost-wake|belfrost-check'); do
        [ "$(readlink "/proc/$pid/root")" = "$ROOT" ] && echo "$pid"
    done
}
started_ns="$(date +%s%N)"
start_as_user "${EXEC_WORDS[@]}"
WHY='$(tail -n 5 "$E2E_ROOT/app.log"); windows titled Belfrost (id, process): $(for w in $(xdotool search --name "^Belfrost$"); do echo "$w $(xdotool getwindowpid "$w" 2>&1);"; done)'
check "started from the menu as $USER_NAME, it shows its window" wait_until 30 has_main_window "$APP_PID"
note_time "menu start to the main window shown" "$started_ns"
WHY='panel: $(tray_panel)'
check "its tray icon is in the tray" wait_until 10 tray_icon_present
WHY='$(tail -n 5 "$APP_LOG" 2>/dev/null)'
check "its tray icon comes from the icon theme, not a file it could not find" \
    eval '[ -s "$APP_LOG" ] && ! grep -q "tray icon file" "$APP_LOG"'
WAKE_PID=""
WHY='wake helper ${WAKE_PID:-none}, timers: $(timers "${WAKE_PID:-0}" | tr "\n" " "); the program: $(timers "$APP_PID" | tr "\n" " "); log: $(tail -n 3 "$APP_LOG")'
check "armed for 6:30, its wake helper holds a CLOCK_REALTIME_ALARM timer for $(date -d "@$WAKE_AT" +%H:%M)" \
    wait_until 10 eval 'WAKE_PID="$(helper_of '"$APP_PID"')"; [ -n "$WAKE_PID" ] && holds_timer_for "$WAKE_PID" '"$WAKE_AT"
sleep 1
screenshot "$E2E_ROOT/installed.png"
[ -n "${BELFROST_PACKAGE_SHOT:-}" ] && [ "$SUITE" = bookworm ] && cp "$E2E_ROOT/installed.png" "$BELFROST_PACKAGE_SHOT"

# "Test Alarm" with no condition rings at once: the installed sound through the SDL library that the
# package names itself (the program loads it only now).
click_main_button "$APP_PID" 3
WHY='$(tail -n 5 "$APP_LOG" 2>/dev/null)'
check "Test Alarm rings" wait_until 30 has_alarm_box "$APP_PID"
WHY='$(stat -c %s "$AUDIO" 2>/dev/null || echo no) bytes played; $(grep -E "audio|sound|bell" "$APP_LOG")'
check "it plays alarm.wav from /usr/share/belfrost" \
    eval 'wait_until 10 test -s "$AUDIO" && ! grep -qE "No audio output|Could not load alarm sound|system bell" "$APP_LOG"'
dismiss_alarm_box "$APP_PID"

# "Start Belfrost when I log in", chosen in the File menu (the item above Exit, the last one).
AUTOSTART="$ROOT$USER_HOME/.config/autostart/$APP_ID.desktop"
MAIN="$(app_main_window "$APP_PID")"
file_menu "$MAIN" Up Up Return
WHY='$(ls -la "$ROOT$USER_HOME/.config/autostart" 2>&1); log: $(tail -n 3 "$APP_LOG")'
check "File > Start Belfrost when I log in writes $USER_HOME/.config/autostart/$APP_ID.desktop" \
    wait_until 5 test -s "$AUTOSTART"
WHY='$(grep "^Exec=" "$AUTOSTART" 2>&1)'
check "the autostart entry starts the installed program, by name, in the tray" grep -qx "Exec=belfrost --minimized" "$AUTOSTART"
OUT="$(desktop-file-validate "$AUTOSTART" 2>&1)"
WHY='$OUT'
check "the autostart entry is a valid desktop entry" test -z "$OUT"
WHY='panel: $(tray_panel)'
check "Exit in the tray menu ends the program" exit_from_tray "$APP_PID"
xdotool mousemove 0 0 # the next start's icon must not show its tooltip under the pointer
WHY='left running: $(root_processes | tr "\n" " ")'
check "after Exit, no Belfrost process and so no wake-up timer is left" wait_until 5 eval '[ -z "$(root_processes)" ]'
stop_pid "$APP_PID"
wait_until 10 eval '! tray_icon_present'

# What a login then runs: the autostart entry's command, as the user.
read -r -a LOGIN_WORDS <<<"$(desktop_exec "$AUTOSTART")"
start_as_user "${LOGIN_WORDS[@]}"
WHY='$(tail -n 5 "$E2E_ROOT/app.log")'
check "the autostart entry's command starts Belfrost in the tray, its window hidden" \
    eval 'wait_until 30 tray_icon_present && stays_true 2 eval "! has_main_window $APP_PID"'
stop_pid "$APP_PID"

# --- apt-get remove and purge ----------------------------------------------------------------------------------

# Each must take every file away: "remove" first, then "purge" of the package installed once more
# (the package has no configuration files, so "remove" already leaves nothing for dpkg to know).
# The package's own folders must go too; folders it shares with others (/usr/share/icons/...) stay.
OWN_DIRS=(/usr/libexec/belfrost /usr/share/belfrost /usr/share/doc/belfrost)
PACKAGE_ONLY_FILES=()
while IFS= read -r path; do
    [ -f "$ROOT$path" ] && PACKAGE_ONLY_FILES+=("$path")
done <<<"$PACKAGE_FILES"
for action in remove purge; do
    if [ "$action" = purge ]; then
        as_root env -C /tmp apt-get install -y "./$DEB_NAME" >"$E2E_ROOT/apt-reinstall.log" 2>&1
    fi
    timed "apt-get $action belfrost" as_root apt-get "$action" -y belfrost >"$E2E_ROOT/apt-$action.log" 2>&1
    STATUS=$?
    WHY='status $STATUS: $(tail -n 5 "$E2E_ROOT/apt-$action.log"); dpkg: $(as_root dpkg-query -W belfrost 2>&1)'
    check "apt-get $action belfrost takes the package away" \
        eval '[ "$STATUS" = 0 ] && grep -qF "Removing belfrost ($VERSION) ..." "$E2E_ROOT/apt-$action.log" &&
              ! as_root dpkg-query -W belfrost >/dev/null 2>&1'
    LEFT=()
    for path in "${PACKAGE_ONLY_FILES[@]}" "${OWN_DIRS[@]}"; do
        [ -e "$ROOT$path" ] && LEFT+=("$path")
    done
    WHY='left: ${LEFT[*]}'
    check "apt-get $action removes all ${#PACKAGE_ONLY_FILES[@]} files of the package and its own folders" \
        test ${#LEFT[@]} -eq 0
done
check "the user's log and autostart entry stay in the home folder" eval 'test -s "$APP_LOG" && test -s "$AUTOSTART"'

finish
