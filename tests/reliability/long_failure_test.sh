#!/usr/bin/env bash
# A feed that keeps failing for more than a minute, with nobody at the screen:
# first the feed server answers 503 (ten failed fetches), then the 300-order
# feed arrives with order 5020 failing in the walk (a bad number) until at
# least 60 s have passed since the first failure and ten walks have failed.
# All along: one dialog window, never two at once; one text on standard error
# per failed run; memory flat while the failures repeat. Then the feed is
# repaired, and the program imports the rest and ends by itself with 0; every
# order is in the ERP once.
#
#   long_failure_test.sh PROGRAM FEED_SERVER TLS_DIR HTTPS_PORT DB_SOCKET SCHEMA
#
# Prints the memory figures (resident set, kB) it checks. A build with
# AddressSanitizer holds freed memory back on purpose; there the figures are
# printed but not checked.
#
# LONG_FAILURE_SECONDS (default 60) makes the failure last longer, for the
# figures of a longer run. The switch from the 503 to the bad order is a new
# failure text, after which the runs come on every tick for a minute; a
# failure longer than that sees the retries thin out, up to 5 minutes apart,
# and gets a longer guard.
set -euo pipefail
failing_seconds=${LONG_FAILURE_SECONDS:-60}
slower_s=0
((failing_seconds <= 60)) || slower_s=$((failing_seconds + 300))
RELIABILITY_BOUND_S=${RELIABILITY_BOUND_S:-$((failing_seconds + 500 + slower_s))}
source "$(dirname "$0")/program_support.sh"
# Qt warns on standard error without a private runtime directory; standard
# error must hold the dialog texts only.
export XDG_RUNTIME_DIR=$work/runtime
mkdir -m 700 "$XDG_RUNTIME_DIR"

fetch_failure="HTTP/1.1 503 Service Unavailable."
walk_failure="Erro ao importar dados do ecomerce.Erro: 'cento' is not a valid floating point value"
fetch_failures=10 walk_failures=10
# Growth of the resident set allowed between the third and the last failure
# of each kind: far below what one leaked feed or document per run would add
# up to, far above the noise of the allocator.
rss_growth_kb=2048

fresh_database
write_feed "$work/good.xml"
sed '/<Codigo>5020<\/Codigo>/s|<Valor>150.50</Valor>|<Valor>cento</Valor>|' "$work/good.xml" >"$work/bad.xml"
cmp -s "$work/good.xml" "$work/bad.xml" && fail "the bad order was not written"
cp "$work/bad.xml" "$work/feed.xml"
echo "HTTP/1.1 503 Service Unavailable" >"$work/status"
serve_feed "$work/feed.xml" "$work/status"

rss() { awk '/^VmRSS:/ { print $2 }' "/proc/$program_pid/status" 2>/dev/null || echo 0; }

phase=fetch first_failure_at="" walk_from=0
declare -A rss_at=()
# Switches the feed from 503 to the bad order after the tenth failed fetch,
# and notes the resident set at the third and the latest failure of each kind.
on_sample() {  # on_sample FAILURES
  local failures=$1 nth
  [ -n "$first_failure_at" ] || ((failures == 0)) || first_failure_at=$SECONDS
  [ "$phase" != repaired ] || return 0
  nth=$((failures - walk_from))
  [ -n "${rss_at[$phase.$nth]:-}" ] || rss_at[$phase.$nth]=$(rss)
  if [ "$phase" = fetch ] && ((failures >= fetch_failures)); then
    : >"$work/status"
    phase=walk walk_from=$failures
  fi
}
long_enough() {  # long_enough FAILURES
  [ "$phase" = walk ] && (($1 - walk_from >= walk_failures)) &&
    ((SECONDS - first_failure_at >= failing_seconds))
}
repair() {
  phase=repaired
  cp "$work/good.xml" "$work/feed.new"
  mv "$work/feed.new" "$work/feed.xml"
  failing_for=$((SECONDS - first_failure_at))
}

dialog_texts=("$fetch_failure" "$walk_failure")
start_program
program_pids=("$program_pid")
watch_unattended "$work/err.all" long_enough repair $((failing_seconds + 420 + slower_s))
expect_exit_0 30
program_pids=()

[ "$max_dialogs" = 1 ] || fail "dialogs on screen at once: $max_dialogs"
[ "$dialogs_seen" = 1 ] || fail "dialog windows: $dialogs_seen, expected one all along"
runs=$(grep -cxF " INICIAR IMPORTAÇÃO...." "$work/out")
failures=$(count_dialog_texts "$work/err")
[ "$failures" = $((runs - 1)) ] || fail "$failures texts on standard error for $runs runs"
# First the failed fetches, then the failed walks, nothing else (but Qt's
# marked diagnostics).
grep -vxF -e "$fetch_failure" -e "$walk_failure" "$work/err" >&2 && fail "unexpected texts on standard error"
fetches=$(grep -cxF "$fetch_failure" "$work/err")
walks=$(grep -cxF "$walk_failure" "$work/err")
[ "$(head -n "$fetches" "$work/err" | grep -cxF "$fetch_failure")" = "$fetches" ] ||
  fail "failed fetches after failed walks"
((fetches >= fetch_failures && walks >= walk_failures)) || fail "failed fetches $fetches, walks $walks"
verify_erp

sanitized=0
case "$(ldd "$program")" in *libasan*) sanitized=1 ;; esac
for kind in fetch walk; do
  if [ "$kind" = fetch ]; then last=$fetches name="failed fetches"; else last=$walks name="failed walks"; fi
  # A failure that came after the phase ended has no sample: take the one before.
  while [ -z "${rss_at[$kind.$last]:-}" ] && ((last > 3)); do last=$((last - 1)); done
  from=${rss_at[$kind.3]:-0} middle=${rss_at[$kind.10]:-0} to=${rss_at[$kind.$last]:-0}
  echo "memory, $name 3, 10 and $last: $from kB, $middle kB, $to kB ($((to - from)) kB from 3 to $last)"
  ((from > 0 && to > 0)) || fail "no memory figures for the $name"
  ((sanitized || to - from <= rss_growth_kb)) ||
    fail "memory grew by $((to - from)) kB over $name 3 to $last"
done
echo "PASS: failing for ${failing_for} s: $fetches failed fetches, $walks failed walks, one dialog; then $(grep -c '^Pedido: ' "$work/out") orders logged in all, and the program ended by itself"
