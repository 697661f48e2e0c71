#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The hostile-server matrix: for each misbehaving server, one copy of the real program with one enabled
# condition pointing at it, run to its armed minute at real speed. Records how long the check took
# (from "Checking Conditions..." to the outcome line, timed from outside), whether it rang ("Sounding
# Alarm." and the Alarm! box), the reason the log gives, and the program's peak memory (VmHWM).
#
#   tests/e2e/hostile.sh PATH-TO-belfrost [--write]        (or BELFROST_BIN=...)
#     --write   also writes the table, with date and machine, to docs/reliability.md
#
# All rows run at once, each program in its own profile, started 0.3 s apart: the checks wait on the
# network, not on the processor, and a control row (an ordinary page) shows the baseline. The clock is
# only moved (libfaketime "@" start, no speed-up) so that the armed minute comes 30 s after start.
# Takes about 90 seconds. Exits non-zero when a row does not ring or takes longer than the budget.
set -u
source "$(dirname "${BASH_SOURCE[0]}")/alarm_lib.sh"

BELFROST_BIN="${BELFROST_BIN:-}"
WRITE=0
for arg in "$@"; do
    case "$arg" in
    --write) WRITE=1 ;;
    *) BELFROST_BIN="$arg" ;;
    esac
done
if [ -z "$BELFROST_BIN" ] || [ ! -x "$BELFROST_BIN" ]; then
    echo "usage: $0 PATH-TO-belfrost [--write]" >&2
    exit 2
fi
BELFROST_BIN="$(cd "$(dirname "$BELFROST_BIN")" && pwd)/$(basename "$BELFROST_BIN")"
alarm_require_tools
TOP="$(cd "$E2E_DIR/../.." && pwd)"
BUDGET=50 # seconds: the program's whole-check budget

PAGES="$E2E_ROOT/pages"
mkdir -p "$PAGES"
cat >"$PAGES/plain.html" <<'EOF'
<html><head><title>District news</title></head>
<body><h1>Closings and delays</h1><p>All schools open on time.</p></body></html>
EOF
# Bytes that are not UTF-8 (a lone continuation byte, a broken pair, a surrogate, a 5-byte form)
# in a page that declares UTF-8.
{
    printf '<html><head><meta charset="utf-8"><title>News</title></head><body>'
    printf '<p>Schools \xff\xfe open \xc3\x28 on \xed\xa0\x80 time \xf8\x88\x80\x80\x80.</p></body></html>\n'
} >"$PAGES/invalid-utf8.html"

LOAD_AT_START="$(cut -d' ' -f1 /proc/loadavg)"
start_display
start_window_manager
start_tray_host
warm_display
start_server http "$PAGES"
HTTP="http://127.0.0.1:$SERVER_PORT"
sh "$TOP/tests/server/make-test-cert.sh" "$E2E_ROOT/certs"
start_server tls "$PAGES" --tls "$E2E_ROOT/certs/untrusted.pem" "$E2E_ROOT/certs/untrusted.key"
TLS="https://127.0.0.1:$SERVER_PORT"
REFUSED="http://127.0.0.1:$(free_port)/"
PHRASE_QUERY="Center%20School%202%20Hour%20Delay"

# name|url: one row each. The error pages of /status carry the phrase, and so does the TLS page:
# a program that believed them would delay instead of ringing.
CASES=(
    "server hangs after the request|$HTTP/hang"
    "1 byte/s drip|$HTTP/drip?bytes=3600"
    "1 GB body|$HTTP/big?mb=1024"
    "binary body|$HTTP/binary"
    "redirect loop|$HTTP/loop"
    "404 (page carries the phrase)|$HTTP/status/404"
    "500 (page carries the phrase)|$HTTP/status/500"
    "connection refused|$REFUSED"
    "untrusted TLS certificate (page carries the phrase)|$TLS/text?type=text/html&body=$PHRASE_QUERY"
    "invalid UTF-8|$HTTP/page/invalid-utf8.html"
    "gzip bomb (1 GiB of spaces)|$HTTP/gzipbomb"
    "empty body|$HTTP/empty"
    "control: an ordinary page|$HTTP/page/plain.html"
)

NAMES=()
URLS=()
PROFILES=()
PIDS=()
CHECK_NS=()
OUT_NS=()
CHILD_KB=()
for i in "${!CASES[@]}"; do
    IFS='|' read -r NAMES[i] URLS[i] <<<"${CASES[i]}"
    new_profile "row-$i"
    PROFILES[i]="$PROFILE"
    write_settings 6 30 1 "${URLS[i]}|$PHRASE_DELAY|2|0|0|1"
    # The first timer tick comes 30 s after start, at about 6:30:10: the armed minute.
    start_belfrost "@2026-12-16 06:29:40"
    PIDS[i]=$APP_PID
    CHECK_NS[i]=""
    OUT_NS[i]=""
    sleep 0.3
done

# Watches every log for the start of the check and its outcome, stamping each as it appears.
outcome_pattern='Sounding Alarm\.|Alarm Delayed to|Alarm Deactivated\.'
end=$(($(date +%s%N) + $(seconds_ns 150)))
while [ "$(date +%s%N)" -lt "$end" ]; do
    pending=0
    for i in "${!CASES[@]}"; do
        [ -n "${OUT_NS[i]}" ] && continue
        pending=1
        log="${PROFILES[i]}/state/Belfrost/belfrost.log"
        if [ -z "${CHECK_NS[i]}" ]; then
            grep -qF "Checking Conditions..." "$log" 2>/dev/null && CHECK_NS[i]=$(date +%s%N)
        fi
        if [ -n "${CHECK_NS[i]}" ] && grep -qE "$outcome_pattern" "$log" 2>/dev/null; then
            OUT_NS[i]=$(date +%s%N)
        fi
        # The check program's own high-water mark, read while it runs.
        for child in $(pgrep -P "${PIDS[i]}" -x belfrost-check); do
            hwm="$(awk '/^VmHWM:/ { print $2 }' "/proc/$child/status" 2>/dev/null)"
            [ -n "$hwm" ] && [ "$hwm" -gt "${CHILD_KB[i]:-0}" ] && CHILD_KB[i]=$hwm
        done
    done
    [ "$pending" = 0 ] && break
    sleep 0.03
done

# The reason the log gives for the row's page: what follows "<url>: " in the lines that name it.
reason_of() {
    awk -v url="$2" '{
            text = substr($0, 21); at = index(text, url ": ")
            if (at) { r = substr(text, at + length(url) + 2); sub(/\.$/, "", r); print r }
        }' "$1" | paste -sd ';' -
}

echo "checks done after $((SECONDS - E2E_STARTED_AT)) s" >&2
TABLE=()
FAILED=0
for i in "${!CASES[@]}"; do
    PROFILE="${PROFILES[i]}"
    pid="${PIDS[i]}"
    decision="-"
    [ -n "${OUT_NS[i]}" ] &&
        decision="$(awk -v a="${CHECK_NS[i]}" -v b="${OUT_NS[i]}" 'BEGIN { printf "%.1f", (b - a) / 1e9 }')"
    shown="$decision s"
    [ "$decision" = "0.0" ] && shown="< 0.1 s"
    box=no
    wait_until 5 has_alarm_box "$pid" && box=yes
    rss="$(awk '/^VmHWM:/ { printf "%.0f MiB", $2 / 1024 }' "/proc/$pid/status" 2>/dev/null)"
    child_rss="$(awk -v k="${CHILD_KB[i]:-0}" 'BEGIN { if (k > 0) printf "%.0f MiB", k / 1024; else print "-" }')"
    if log_has "Sounding Alarm." && [ "$box" = yes ]; then
        result="rang"
    elif log_has "Alarm Delayed to" || log_has "Alarm Deactivated."; then
        result="DID NOT RING: $(log_line "Alarm De")"
    elif ! proc_running "$pid"; then
        result="DID NOT RING: the program ended"
    else
        result="DID NOT RING (box: $box)"
    fi
    reason="$(reason_of "$(log_file)" "${URLS[i]}")"
    verdict=PASS
    if [ "$result" != rang ] || [ "$decision" = "-" ] ||
        awk -v d="$decision" -v b="$BUDGET" 'BEGIN { exit !(d > b) }'; then
        verdict=FAIL
        FAILED=$((FAILED + 1))
        E2E_FAILED=$((E2E_FAILED + 1))
        echo "FAIL: ${NAMES[i]}" >&2
        log_tail 8 | sed 's/^/    /' >&2
    fi
    TABLE+=("| ${NAMES[i]} | $shown | $result | ${reason:-none (page read)} | ${rss:-?} | $child_rss | $verdict |")
    has_alarm_box "$pid" && dismiss_alarm_box "$pid"
    stop_pid "$pid"
done

table() {
    echo "| server | decision time | result | reason logged | peak RSS | check program peak RSS | verdict |"
    echo "| --- | --- | --- | --- | --- | --- | --- |"
    printf '%s\n' "${TABLE[@]}"
}

echo
table
echo
echo "hostile: $((SECONDS - E2E_STARTED_AT)) s"
echo "$((${#CASES[@]} - FAILED)) passed, $FAILED failed"

if [ "$WRITE" = 1 ]; then
    cpu="$(awk -F': ' '/^model name/ { print $2; exit }' /proc/cpuinfo)"
    mem="$(awk '/^MemTotal:/ { printf "%.0f GiB", $2 / 1048576 }' /proc/meminfo)"
    os="$(. /etc/os-release && echo "$PRETTY_NAME")"
    {
        echo "# Reliability against hostile servers"
        echo
        echo "Measured $(date -u '+%Y-%m-%d %H:%M UTC') with \`tests/e2e/hostile.sh PATH-TO-belfrost --write\` on"
        echo "$cpu ($(nproc) cores), $mem, $os, Linux $(uname -r) (load average $LOAD_AT_START at the start)."
        echo
        echo "Each row is one copy of the real program with one enabled condition whose page is served by a"
        echo "misbehaving local server (\`tests/server/testserver.py\`), run to its armed minute at real speed."
        echo "The phrase is \"$PHRASE_DELAY\" with a 2-hour delay, so a row that believed its server would"
        echo "delay instead of ringing; the 404, 500 and TLS pages even carry the phrase, and the invalid UTF-8"
        echo "page (declared UTF-8, with stray bytes in its text) shows whether such a page is read or breaks"
        echo "the check. *Decision time* runs"
        echo "from \"Checking Conditions...\" to \"Sounding Alarm.\" in the log, stamped from outside every ~0.1 s;"
        echo "the check's budget is $BUDGET s, and one page may take at most 20 s (10 s to connect). *Result* is"
        echo "\"rang\" when the log says \"Sounding Alarm.\" and the Alarm! box is on screen. *Reason logged* is what"
        echo "the log says about that page. *Peak RSS* is the window program's VmHWM after the alarm rang: its"
        echo "largest resident size over the whole run, start-up included. The pages are fetched and read by the"
        echo "check program, a child started for each check; *check program peak RSS* is its VmHWM, sampled every"
        echo "~0.1 s while it ran (\"-\" when it ended between two samples). The control row shows the same program"
        echo "on an ordinary page. A fetch that fails for a passing reason (refused, timed out, HTTP 5xx) is tried"
        echo "again every few seconds while the budget allows, so those rows decide near the end of the budget."
        echo "The rows run at the same time, each in its own profile; their checks wait on the network, not on the"
        echo "processor."
        echo
        table
    } >"$TOP/docs/reliability.md"
    echo "wrote $TOP/docs/reliability.md"
fi
[ "$FAILED" -eq 0 ]
