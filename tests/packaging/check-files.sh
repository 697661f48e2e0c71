#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The packaging files as they are in the source tree, checked without building anything: one
# version everywhere it is written, the AppStream metainfo, the desktop entry and the manual page
# as their own validators read them, and one application id in every file name and reference.
#
#   tests/packaging/check-files.sh SOURCE-DIR
set -u
SOURCE="${1:-}"
if [ -z "$SOURCE" ] || [ ! -f "$SOURCE/CMakeLists.txt" ]; then
    echo "usage: $0 SOURCE-DIR" >&2
    exit 2
fi
for tool in appstreamcli desktop-file-validate man dpkg-parsechangelog xmllint; do
    command -v "$tool" >/dev/null 2>&1 || { echo "missing tool: $tool (scripts/install-deps --test)" >&2; exit 2; }
done
cd "$SOURCE" || exit 2
PASSED=0
FAILED=0
check() {
    local name="$1" why="$2"
    shift 2
    if "$@"; then
        PASSED=$((PASSED + 1))
        echo "PASS: $name"
    else
        FAILED=$((FAILED + 1))
        echo "FAIL: $name: $why"
    fi
}

ID="$(sed -n 's/^set(BELFROST_APP_ID \([^ )]*\))$/\1/p' CMakeLists.txt)"
METAINFO="resources/$ID.metainfo.xml"
ENTRY="resources/$ID.desktop"
MANPAGE=docs/belfrost.1

# The version: CMakeLists.txt's project() is the one the program prints; the package, the
# software centres' release and the manual page must say the same.
PROJECT="$(sed -n 's/^project(Belfrost VERSION \([^ )]*\).*/\1/p' CMakeLists.txt)"
CHANGELOG="$(dpkg-parsechangelog -l debian/changelog -SVersion)"
RELEASE="$(xmllint --xpath 'string(/component/releases/release[1]/@version)' "$METAINFO" 2>&1)"
MANUAL="$(awk '$1 == ".TH" { print }' "$MANPAGE" | sed -n 's/.*"Belfrost \([^"]*\)".*/\1/p')"
for pair in "debian/changelog:$CHANGELOG" "the metainfo's newest release:$RELEASE" "the manual page:$MANUAL"; do
    check "${pair%%:*} is at CMakeLists.txt's version $PROJECT" "it says ${pair#*:}" test "${pair#*:}" = "$PROJECT"
done
# Their dates too: the release and the changelog entry are the same day.
CHANGELOG_DATE="$(date -u -d "$(dpkg-parsechangelog -l debian/changelog -SDate)" +%F)"
RELEASE_DATE="$(xmllint --xpath 'string(/component/releases/release[1]/@date)' "$METAINFO" 2>&1)"
MANUAL_DATE="$(awk '$1 == ".TH" { print $4 }' "$MANPAGE")"
check "the metainfo's release and the manual page are dated as the changelog entry ($CHANGELOG_DATE)" \
    "release $RELEASE_DATE, manual page $MANUAL_DATE" \
    test "$RELEASE_DATE $MANUAL_DATE" = "$CHANGELOG_DATE $CHANGELOG_DATE"

OUT="$(appstreamcli validate --no-net "$METAINFO" 2>&1)"
check "appstreamcli validate --no-net passes $METAINFO" "$OUT" test $? = 0
OUT="$(desktop-file-validate "$ENTRY" 2>&1)"
check "desktop-file-validate passes $ENTRY" "$OUT" test -z "$OUT"
OUT="$(LC_ALL=C.UTF-8 MANROFFSEQ='' MANWIDTH=80 man --warnings -E UTF-8 -l -Tutf8 -Z "$MANPAGE" 2>&1 >/dev/null)"
check "the manual page formats without a warning" "$OUT" test -z "$OUT"

# One id: the metainfo's own, its launchable, the menu entry's icon, and the icon's file name.
META_ID="$(xmllint --xpath 'string(/component/id)' "$METAINFO" 2>&1)"
LAUNCHABLE="$(xmllint --xpath 'string(/component/launchable[@type="desktop-id"])' "$METAINFO" 2>&1)"
ICON="$(sed -n 's/^Icon=//p' "$ENTRY")"
check "the metainfo, its launchable, the menu entry's icon and the SVG all use the id $ID" \
    "id $META_ID, launchable $LAUNCHABLE, Icon=$ICON, SVG: $(ls resources/*.svg)" \
    test "$META_ID|$LAUNCHABLE|$ICON|$(test -f "resources/$ID.svg" && echo svg)" = "$ID|$ID.desktop|$ID|svg"

echo "$(basename "$0" .sh): $PASSED passed, $FAILED failed"
[ "$FAILED" -eq 0 ]
