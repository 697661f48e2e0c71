#!/usr/bin/env bash
# The Debian package installed the way a user installs it, on a clean Debian root: made with
# debootstrap (minbase: nothing beyond what apt itself needs) from the mirror this machine's apt
# uses, where "apt-get install ./belfrost_<version>_amd64.deb" has to find every library the
# package declares. Then the installed files, the command line, the menu entry started as an
# ordinary user on a private X server (its window, its tray icon, a test ring with the installed
# sound), and "apt-get remove" and "purge" taking the files away again. Prints how long each step
# took.
#
#   tests/e2e/package-install.sh SOURCE-DIR PACKAGE-BUILD-DIR
#
# Needs root (debootstrap, chroot, mounts) and the Debian mirror. The clean root is made once and
# kept as a tar file in ${XDG_CACHE_HOME:-~/.cache}/belfrost-package-root/; each run unpacks a
# fresh copy of it, so nothing one run installs is there for the next. The packages apt downloads
# are kept there too (apt checks each one against the mirror's index before it uses it).
# The copy is a tmpfs mounted for the run. What a command in it needs mounted (/proc, /dev, /sys,
# the X socket directory) is mounted in a private mount namespace that ends with that command, so
# none of it outlives it; on exit, once findmnt shows nothing else mounted below the copy and no
# process runs in it, the tmpfs is unmounted. E2E_KEEP=1 keeps the copy mounted, and the logs;
# BELFROST_PACKAGE_SHOT=FILE saves a screenshot of the installed program's window.
set -u
source "$(dirname "${BASH_SOURCE[0]}")/alarm_lib.sh"

package_test_args "$@"
[ "$(id -u)" -eq 0 ] || { echo "$0 needs root (debootstrap, chroot and mounts)" >&2; exit 2; }
e2e_require_tools
require_tools debootstrap unshare chroot findmnt python3 desktop-file-validate

SUITE=bookworm
CACHE="${XDG_CACHE_HOME:-$HOME/.cache}/belfrost-package-root"
PRISTINE="$CACHE/$SUITE-minbase-amd64.tar"
ARCHIVES="$CACHE/archives"
ROOT="$E2E_ROOT/root"
USER_NAME=pat
USER_HOME="/home/$USER_NAME"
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

MIRROR="$(apt_source "$SUITE")"
MIRROR="${MIRROR:-http://deb.debian.org/debian}"
UPDATES="$(apt_source "$SUITE-updates")"
SECURITY="$(apt_source "$SUITE-security")"

# --- The copy and what runs in it ------------------------------------------------------------------------------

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

# The copy lives on a tmpfs of its own (this machine's disk makes dpkg's many small synced writes,
# and deleting a root afterwards, slow); unmounting it, once nothing runs in it and nothing else is
# mounted below it, frees it all at once.
mount_root_tmpfs() {
    mkdir -p "$ROOT" && mount -t tmpfs -o size=4g,mode=755 belfrost-package-root "$ROOT"
}

package_root_cleanup() {
    local pid mounts
    for pid in $(processes_in "$ROOT"); do
        stop_pid "$pid"
    done
    mounts="$(mounts_below "$ROOT")"
    [ -n "$mounts" ] || return 0
    if [ -n "${E2E_KEEP:-}" ]; then
        echo "The installed root is kept in $ROOT (a tmpfs: umount it when done)"
        return 0
    fi
    if [ "$mounts" = "$ROOT" ] && [ -z "$(processes_in "$ROOT")" ] && umount "$ROOT"; then
        return 0
    fi
    echo "$ROOT left as it is: mounted there: $(echo $mounts); processes running there: $(echo $(processes_in "$ROOT"))" >&2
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

# --- The package -----------------------------------------------------------------------------------------------

timed "package build (cmake, cpack)" build_deb "$SOURCE" "$PKG_BUILD"
WHY='$(tail -n 5 "$E2E_ROOT"/*.log)'
check "cpack -G DEB makes belfrost_${VERSION}_amd64.deb" test -s "$DEB"
[ -s "$DEB" ] || { e2e_summary; exit 1; }

# --- The clean root --------------------------------------------------------------------------------------------

# make_pristine_root: debootstrap's minbase root of $SUITE from $MIRROR, made in the (empty) copy
# and packed from there into $PRISTINE; this run goes on with it as its fresh copy.
make_pristine_root() {
    echo "making a clean $SUITE root from $MIRROR (once; later runs reuse it)"
    if ! unshare --mount --propagation private -- \
        debootstrap --variant=minbase --arch=amd64 "$SUITE" "$ROOT" "$MIRROR" >"$E2E_ROOT/debootstrap.log" 2>&1; then
        tail -n 20 "$E2E_ROOT/debootstrap.log" >&2
        return 1
    fi
    # The packages debootstrap fetched are not part of an installed system.
    rm -f "$ROOT"/var/cache/apt/archives/*.deb
    mkdir -p "$CACHE" && tar --numeric-owner --xattrs -C "$ROOT" -cf "$PRISTINE.part" . &&
        mv "$PRISTINE.part" "$PRISTINE"
}

mount_root_tmpfs || { echo "could not mount a tmpfs on $ROOT" >&2; exit 2; }
if [ -s "$PRISTINE" ]; then
    echo "reusing the clean $SUITE root in $PRISTINE"
    timed "fresh copy of the clean root" tar --numeric-owner --xattrs -C "$ROOT" -xf "$PRISTINE"
else
    timed "debootstrap --variant=minbase $SUITE, packed into the cache" make_pristine_root
fi
WHY='$(tail -n 5 "$E2E_ROOT/debootstrap.log" 2>/dev/null)'
check "a clean $SUITE root, packed in the cache and copied here" \
    eval 'test -s "$PRISTINE" && test -x "$ROOT/usr/bin/apt-get"'
[ -x "$ROOT/usr/bin/apt-get" ] || { e2e_summary; exit 1; }

{
    echo "deb $MIRROR $SUITE main"
    [ -n "$UPDATES" ] && echo "deb $UPDATES $SUITE-updates main"
    [ -n "$SECURITY" ] && echo "deb $SECURITY $SUITE-security main"
} >"$ROOT/etc/apt/sources.list"
cp /etc/resolv.conf "$ROOT/etc/resolv.conf"
# Services of the installed packages are not started: there is no init in the copy.
printf '#!/bin/sh\nexit 101\n' >"$ROOT/usr/sbin/policy-rc.d"
chmod 755 "$ROOT/usr/sbin/policy-rc.d"
mkdir -p "$ARCHIVES"
find "$ARCHIVES" -maxdepth 1 -name '*.deb' -exec cp -t "$ROOT/var/cache/apt/archives/" {} +
cp "$DEB" "$ROOT/tmp/"

as_root useradd --create-home --shell /bin/bash "$USER_NAME" >"$E2E_ROOT/useradd.log" 2>&1
USER_ID="$(awk -F: -v u="$USER_NAME" '$1 == u { print $3 }' "$ROOT/etc/passwd")"
WHY='$(cat "$E2E_ROOT/useradd.log")'
check "an ordinary user $USER_NAME in the clean root" test -n "$USER_ID"
[ -n "$USER_ID" ] || { e2e_summary; exit 1; }
PACKAGES_BEFORE="$(as_root dpkg-query -W -f='${Package}\n' | wc -l)"

# --- apt-get install -------------------------------------------------------------------------------------------

timed "apt-get update" as_root apt-get update >"$E2E_ROOT/apt-update.log" 2>&1 &&
    timed "apt-get install ./$(basename "$DEB")" as_root env -C /tmp apt-get install -y "./$(basename "$DEB")" \
        >"$E2E_ROOT/apt-install.log" 2>&1
WHY='$(tail -n 15 "$E2E_ROOT"/apt-update.log "$E2E_ROOT"/apt-install.log 2>/dev/null)'
check "apt-get installs the package with the libraries it declares" \
    eval 'as_root dpkg-query -W -f="\${Status} \${Version}" belfrost | grep -qx "install ok installed $VERSION"'
PACKAGES_AFTER="$(as_root dpkg-query -W -f='${Package}\n' | wc -l)"
DOWNLOADED="$(awk '/^Fetched / { print $2, $3 }' "$E2E_ROOT/apt-install.log")"
# Keep this run's downloads for the next one, and only those.
find "$ARCHIVES" -maxdepth 1 -name '*.deb' -delete
find "$ROOT/var/cache/apt/archives" -maxdepth 1 -name '*.deb' -exec cp -t "$ARCHIVES/" {} +

# --- What it installed -----------------------------------------------------------------------------------------

ENTRY=/usr/share/applications/belfrost.desktop
ICON="$(sed -n 's/^Icon=//p' "$ROOT$ENTRY" 2>/dev/null | head -n1)"
INSTALLED=(
    /usr/bin/belfrost /usr/bin/belfrost-check "$ENTRY" "/usr/share/icons/hicolor/48x48/apps/$ICON.png"
    /usr/share/belfrost/alarm.wav /usr/share/belfrost/Belfrost.ico /usr/share/belfrost/belfrost-autostart.desktop
    /usr/share/doc/belfrost/README.md
)
for file in "${INSTALLED[@]}"; do
    check "installs $file" test -s "$ROOT$file"
done
for program in /usr/bin/belfrost /usr/bin/belfrost-check; do
    OUT="$(as_root ldd "$program" 2>&1)"
    WHY='$(grep "not found" <<<"$OUT")'
    check "every library $program links is installed" eval '! grep -q "not found" <<<"$OUT"'
done
OUT="$(desktop-file-validate "$ROOT$ENTRY" 2>&1)"
WHY='$OUT'
check "the menu entry is a valid desktop entry" test -z "$OUT"

# --- The command line, as the ordinary user --------------------------------------------------------------------

OUT="$(as_user timeout 30 belfrost --version 2>&1)"
WHY='$OUT'
check "belfrost --version tells $VERSION" test "$OUT" = "belfrost $VERSION"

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

# --- Started from the menu -------------------------------------------------------------------------------------

# The command of the entry's Exec key, as a menu runs it: field codes dropped, split into words.
EXEC="$(awk '/^\[/ { group = $0 } group == "[Desktop Entry]" && /^Exec=/ { sub(/^Exec=/, ""); print; exit }' "$ROOT$ENTRY")"
EXEC="$(sed -e 's/ *%[fFuUdDnNickvm]//g' -e 's/%%/%/g' <<<"$EXEC")"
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
# The sound goes to a file through SDL's disk driver: the copy has no sound card.
started_ns="$(date +%s%N)"
(
    IN_ROOT_EXEC=exec
    in_root --user --x "${USER_ENV[@]}" DISPLAY="$DISPLAY" NO_AT_BRIDGE=1 SDL_AUDIODRIVER=disk \
        SDL_DISKAUDIOFILE="$USER_HOME/audio.raw" "${EXEC_WORDS[@]}"
) >"$E2E_ROOT/app.log" 2>&1 &
APP_PID=$!
E2E_PIDS+=($APP_PID)
WHY='$(tail -n 5 "$E2E_ROOT/app.log"); windows titled Belfrost (id, process): $(for w in $(xdotool search --name "^Belfrost$"); do echo "$w $(xdotool getwindowpid "$w" 2>&1);"; done)'
check "started from the menu as $USER_NAME, it shows its window" wait_until 30 has_main_window "$APP_PID"
note_time "menu start to the main window shown" "$started_ns"
WHY='panel: $(tray_panel)'
check "its tray icon is in the tray" wait_until 10 tray_icon_present
WHY='$(tail -n 5 "$APP_LOG" 2>/dev/null)'
check "it finds its tray icon in /usr/share/belfrost" \
    eval '[ -s "$APP_LOG" ] && ! grep -q "tray icon file" "$APP_LOG"'
sleep 1
screenshot "$E2E_ROOT/installed.png"
[ -n "${BELFROST_PACKAGE_SHOT:-}" ] && cp "$E2E_ROOT/installed.png" "$BELFROST_PACKAGE_SHOT"

# "Test Alarm" with no condition rings at once: the installed sound through the SDL library that the
# package names itself (the program loads it only now).
click_main_button "$APP_PID" 3
WHY='$(tail -n 5 "$APP_LOG" 2>/dev/null)'
check "Test Alarm rings" wait_until 30 has_alarm_box "$APP_PID"
WHY='$(stat -c %s "$AUDIO" 2>/dev/null || echo no) bytes played; $(grep -E "audio|sound|bell" "$APP_LOG")'
check "it plays alarm.wav from /usr/share/belfrost" \
    eval 'wait_until 10 test -s "$AUDIO" && ! grep -qE "No audio output|Could not load alarm sound|system bell" "$APP_LOG"'
dismiss_alarm_box "$APP_PID"
stop_pid "$APP_PID"

# --- apt-get remove and purge ----------------------------------------------------------------------------------

# Each must take every file away: "remove" first, then "purge" of the package installed once more
# (the package has no configuration files, so "remove" already leaves nothing for dpkg to know).
for action in remove purge; do
    if [ "$action" = purge ]; then
        as_root env -C /tmp apt-get install -y "./$(basename "$DEB")" >"$E2E_ROOT/apt-reinstall.log" 2>&1
    fi
    timed "apt-get $action belfrost" as_root apt-get "$action" -y belfrost >"$E2E_ROOT/apt-$action.log" 2>&1
    STATUS=$?
    WHY='status $STATUS: $(tail -n 5 "$E2E_ROOT/apt-$action.log"); dpkg: $(as_root dpkg-query -W belfrost 2>&1)'
    check "apt-get $action belfrost takes the package away" \
        eval '[ "$STATUS" = 0 ] && grep -qF "Removing belfrost ($VERSION) ..." "$E2E_ROOT/apt-$action.log" &&
              ! as_root dpkg-query -W belfrost >/dev/null 2>&1'
    for file in "${INSTALLED[@]}" /usr/share/belfrost /usr/share/doc/belfrost; do
        check "apt-get $action removes $file" test ! -e "$ROOT$file"
    done
done
check "the user's log stays in the home folder" test -s "$APP_LOG"

echo "Times (packages in the root: $PACKAGES_BEFORE before, $PACKAGES_AFTER with belfrost;" \
    "apt downloaded ${DOWNLOADED:-nothing}):"
printf '  %s\n' "${TIMES[@]}"
e2e_summary
