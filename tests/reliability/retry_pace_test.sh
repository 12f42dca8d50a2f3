#!/usr/bin/env bash
# The pace of the retries beneath the dialog, in the built program run
# headless (offscreen) against the real feed server and MariaDB test server:
# the feed server answers 503 for longer than the first minute after the
# dialog opened, then serves the good feed. The requests come on every tick
# for that minute, then the waits between them double: 2, 4, 8 and 16 ticks.
# Then the feed is repaired; the next request, 32 ticks later, gets the feed,
# and the program imports it and ends by itself with status 0.
#
#   retry_pace_test.sh PROGRAM FEED_SERVER TLS_DIR HTTPS_PORT DB_SOCKET SCHEMA TICK_MS
#
# PROGRAM is a build of the program whose timer ticks every TICK_MS instead of
# 3000 ms. The schedule counts ticks, so it keeps the product's pace, scaled:
# the first minute takes 20 ticks, and the whole test about 82 ticks.
# Prints the waits it saw, in ticks.
set -euo pipefail

source "$(dirname "$0")/../support/program_test_lib.sh"

[ $# -eq 7 ] || { echo "usage: $0 PROGRAM FEED_SERVER TLS_DIR HTTPS_PORT DB_SOCKET SCHEMA TICK_MS" >&2; exit 2; }
program=$1 feed_server=$2 tls=$3 https_port=$4 db_socket=$5 schema=$6 tick_ms=$7
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
feed_pid="" program_pid=""
trap stop_program_and_feed_server EXIT
export QT_QPA_PLATFORM=offscreen
# Qt warns on standard error without a private runtime directory; standard
# error must hold the dialog texts only.
export XDG_RUNTIME_DIR=$work/runtime
mkdir -m 700 "$XDG_RUNTIME_DIR"

first_minute=20              # ticks on which every tick starts a run
later_waits=(2 4 8 16 32)    # ticks; the last one ends with the repaired feed
failure="HTTP/1.1 503 Service Unavailable."
tick_us=$((tick_ms * 1000))

empty_database
cp "$here/../shell/e2e/feed_good.xml" "$work/body.xml"
echo "HTTP/1.1 503 Service Unavailable" >"$work/status"
# The feed server's lines, each stamped with the microsecond it came out.
"$feed_server" --port "$https_port" --cert "$tls/server.pem" --key "$tls/server.key" \
  --body "$work/body.xml" --status-file "$work/status" \
  > >(while IFS= read -r line; do echo "${EPOCHREALTIME//[.,]/} $line"; done >"$work/server.out") 2>&1 &
feed_pid=$!
wait_for 20 grep -qs ' listening on port' "$work/server.out" || fail "the feed server did not start"

# Prints the number of requests that came more than the first minute, plus
# half a tick, after the first one.
later_requests() {
  awk -v limit=$(((2 * first_minute + 1) * tick_us / 2)) '
    $2 == "request" { if (first == "") first = $1; else if ($1 - first > limit) n++ }
    END { print n + 0 }' "$work/server.out"
}

dialog_texts=("$failure")
start_program
repaired=0 start=$SECONDS
while kill -0 "$program_pid" 2>/dev/null; do
  ((SECONDS - start < 200)) || fail "the program did not end by itself within 200 s"
  # Repaired while the last wait runs: after the wait of 16 ticks.
  if ((!repaired)) && (($(later_requests) >= ${#later_waits[@]} - 1)); then
    : >"$work/status"
    repaired=1
  fi
  sleep 0.05
done
expect_exit_0 30
((repaired)) || fail "the program ended before the repair"

# The waits between requests, in ticks (one decimal), and the time since the
# first request at each.
awk -v tick=$tick_us '$2 == "request" {
    if (first == "") first = $1; else printf "%.1f %.1f\n", ($1 - last) / tick, ($1 - first) / tick
    last = $1 }' "$work/server.out" >"$work/waits"
echo "waits in ticks of $tick_ms ms: $(cut -d' ' -f1 "$work/waits" | tr '\n' ' ')"
requests=$(($(wc -l <"$work/waits") + 1))

# The first minute: a request on every tick. A run can outlast a tick on a
# busy machine, which drops the next tick, so a wait of two ticks passes.
in_minute=$(awk -v end=$first_minute '$2 <= end + 0.5' "$work/waits")
minute_runs=$(($(grep -c . <<<"$in_minute") + 1))
((minute_runs >= first_minute - 4 && minute_runs <= first_minute + 1)) ||
  fail "$minute_runs requests in the first minute, expected about $((first_minute + 1))"
awk '$1 > 2.5 { exit 1 }' <<<"$in_minute" || fail "a wait of more than two ticks in the first minute"
# Then each wait doubles. A wait is never shorter than its ticks (less the
# timer's own slack) and at most one dropped tick longer.
mapfile -t later < <(awk -v end=$first_minute '$2 > end + 0.5 { print $1 }' "$work/waits")
[ "${#later[@]}" = "${#later_waits[@]}" ] ||
  fail "${#later[@]} waits after the first minute (${later[*]}), expected ${#later_waits[@]}"
for i in "${!later_waits[@]}"; do
  awk -v seen="${later[$i]}" -v wait="${later_waits[$i]}" \
    'BEGIN { exit !(seen >= wait * 0.95 - 0.5 && seen <= wait * 1.05 + 1.5) }' ||
    fail "wait $((i + 1)) after the first minute: ${later[$i]} ticks, expected ${later_waits[$i]}"
done

# One text on standard error per failed run; the last run imported the feed.
[ "$(count_dialog_texts "$work/err")" = $((requests - 1)) ] ||
  fail "$(count_dialog_texts "$work/err") texts on standard error for $((requests - 1)) failed runs"
if grep -vxF "$failure" "$work/err" >&2; then fail "unexpected texts on standard error"; fi
[ "$(grep -cxF " INICIAR IMPORTAÇÃO...." "$work/out")" = "$requests" ] || fail "not one run per request"
[ "$(sql erp -e "SELECT COUNT(*) FROM pedido WHERE id_integracao = 57")" = 1 ] || fail "order 57 not written once"
echo "PASS: $requests requests, $minute_runs in the first minute; the run after the repair imported the feed"
