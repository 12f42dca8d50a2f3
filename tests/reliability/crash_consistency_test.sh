#!/usr/bin/env bash
# Crash consistency of the built program: it is killed with SIGKILL at 20
# random moments while importing a 300-order feed, then run to its end.
# Every order must be in the ERP exactly once with all its items and
# instalments, and no customer, city or neighbourhood beyond those the feed
# needs.
#
#   crash_consistency_test.sh PROGRAM FEED_SERVER TLS_DIR HTTPS_PORT DB_SOCKET SCHEMA
#
# Each kill falls after the k-th order the run logs (k random from 1 to 6),
# plus a random 0 to 9 ms, so that it lands anywhere inside an order. On a
# busy machine the run may get further than that before the kill; when a run
# imports what was left and ends by itself, the ERP is checked, set back to
# its starting state, and the kills go on from there.
#
# With IMPORTER_CRASH_ENGINE set (MyISAM), the six tables are converted to that
# engine, which has no transactions: there a kill can leave an order's row
# marked unfinished, which the next run must remove before importing it again.
set -euo pipefail
source "$(dirname "$0")/program_support.sh"

kills=20
RANDOM=20261212  # a fixed seed: every run draws the same targets and pauses
engine=${IMPORTER_CRASH_ENGINE:-}

# The ERP's starting state, its tables in $engine when one is given.
fresh_erp() {
  fresh_database
  [ -n "$engine" ] || return 0
  local table
  for table in cidade bairro cliente pedido items_pedido parcelas_pedido; do
    sql erp -e "ALTER TABLE $table ENGINE = $engine"
  done
  [ "$(sql -e "SELECT COUNT(*) FROM information_schema.TABLES WHERE TABLE_SCHEMA = 'erp' AND ENGINE = '$engine'")" = 6 ] ||
    fail "the tables are not all $engine"
}

# Rows of pedido marked unfinished: an order's row written before a kill, its
# items and instalments not all in.
marked_orders() { sql erp -e "SELECT COUNT(*) FROM pedido WHERE id_integracao = -1 - evento"; }

fresh_erp
write_feed "$work/feed.xml"
serve_feed "$work/feed.xml"

logged_orders() { grep -c '^Pedido: ' "$work/out" 2>/dev/null || true; }

interrupted=0
marked=0
completed=0
round=1
while ((round <= kills)); do
  target=$((1 + RANDOM % 6))
  : >"$work/out"  # before the start, so that no count reads the last round's log
  start_program
  pid=$program_pid
  program_pids=("$pid")
  start=$SECONDS
  while ((SECONDS - start < 120)); do  # a guard against a hang
    [ "$(logged_orders)" -ge "$target" ] && break
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.002
  done
  if kill -0 "$pid" 2>/dev/null; then
    [ "$(logged_orders)" -ge "$target" ] || fail "round $round: the run did not reach order $target"
    sleep "$(printf '0.%03d' $((RANDOM % 10)))"
  fi
  # The run may also end by itself in the last moment before its kill.
  if ! kill -KILL "$pid" 2>/dev/null; then
    status=0
    wait "$pid" || status=$?
    program_pids=()
    [ "$status" = 0 ] || fail "round $round: the program ended with status $status"
    completed=$((completed + 1))
    ((completed <= 10)) || fail "the runs keep ending before their kill"
    echo "round $round: the run imported the rest and ended; checking, then starting over"
    verify_erp
    fresh_erp
    continue
  fi
  wait "$pid" 2>/dev/null || true
  program_pids=()
  last=$(grep '^Pedido: ' "$work/out" | tail -n 1 | cut -d' ' -f2)
  if [ "$(sql erp -e "SELECT COUNT(*) FROM pedido WHERE id_integracao = $last")" = 0 ]; then
    interrupted=$((interrupted + 1))
  fi
  left=$(marked_orders)
  ((left <= 1)) || fail "round $round: $left orders marked unfinished; at most the one cut short may be"
  marked=$((marked + left))
  echo "round $round: killed after $(logged_orders) orders logged (target $target), $(sql erp -e "SELECT COUNT(*) FROM pedido") in the ERP, $left marked unfinished"
  ! grep -q "Erro" "$work/err.all" || fail "round $round: a dialog was shown"
  round=$((round + 1))
done

echo "== run to its end"
start_program
program_pids=("$program_pid")
expect_exit_0 180
program_pids=()
verify_erp
# The log reaches the file in batches, so the last order logged may be one
# before the order the kill cut: the first count is a lower bound. The marked
# rows are counted in the ERP itself.
echo "PASS${engine:+ ($engine)}: $kills kills, $interrupted inside the last order logged, $marked leaving an order's row marked unfinished; $completed runs that ended by themselves; $(logged_orders) orders left for the last run"
