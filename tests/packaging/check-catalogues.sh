#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The translations against the sources: the template holds exactly the texts the sources mark, every
# file that marks a text is extracted, and every language of po/LINGUAS translates every text, with
# the same placeholders as the English and no text left fuzzy.
#
#   tests/packaging/check-catalogues.sh SOURCE-DIR
set -u
source "$(dirname "${BASH_SOURCE[0]}")/../e2e/lib.sh"
SOURCE=$(cd "${1:?usage: $0 SOURCE-DIR}" && pwd)
require_tools xgettext msgcmp msgfmt
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$SOURCE" || exit 1

# Every source that marks a text is read by the extraction.
marking=$(grep -lE '\b(_|trUtf8|wxPLURAL|wxTRANSLATE)\("' $(git ls-files '*.cpp' '*.h' | grep -v '^tests/') | sort)
listed=$(grep -v '^#' po/POTFILES.in | sort)
WHY='marked but not listed: $(comm -23 <(echo "$marking") <(echo "$listed"))'
check "po/POTFILES.in names every source that marks a text" test -z "$(comm -23 <(echo "$marking") <(echo "$listed"))"

scripts/update-pot "$work/fresh.pot"
WHY='$(head -n 20 "$work/cmp")'
check "po/belfrost.pot holds every text the sources mark (scripts/update-pot)" \
    sh -c 'msgcmp --use-untranslated po/belfrost.pot "$1" >"$2" 2>&1' _ "$work/fresh.pot" "$work/cmp"
check "po/belfrost.pot holds no text the sources no longer mark" \
    sh -c 'msgcmp --use-untranslated "$1" po/belfrost.pot >"$2" 2>&1' _ "$work/fresh.pot" "$work/cmp"

for language in $(grep -v '^#' po/LINGUAS); do
    po="po/$language.po"
    check "$po exists" test -f "$po"
    [ -f "$po" ] || continue
    check "$po translates every text of the template" sh -c 'msgcmp "$1" po/belfrost.pot >"$2" 2>&1' _ "$po" "$work/cmp"
    check "$po has no text the template lacks" \
        sh -c 'msgcmp --use-untranslated po/belfrost.pot "$1" >"$2" 2>&1' _ "$po" "$work/cmp"
    WHY='$(cat "$work/stats")'
    check "$po compiles with the English placeholders and no fuzzy or untranslated text" \
        sh -c 'LC_ALL=C msgfmt --check --statistics -o /dev/null "$1" >"$2" 2>&1 &&
               grep -qE "^[0-9]+ translated messages?\.$" "$2"' _ "$po" "$work/stats"
done
e2e_summary
