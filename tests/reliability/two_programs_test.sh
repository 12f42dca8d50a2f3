#!/usr/bin/env bash
# Two copies of the built program started at once on one 300-order feed and
# one ERP database: every order must be written exactly once. The copy that
# finds the other importing shows the error dialog; it is dismissed (Return),
# and that copy's next run finds everything imported and ends. Both end with
# status 0.
#
#   two_programs_test.sh PROGRAM FEED_SERVER TLS_DIR HTTPS_PORT DB_SOCKET SCHEMA
set -euo pipefail
source "$(dirname "$0")/program_support.sh"

lock_message="Erro ao importar dados do ecomerce.Erro: Outra importação de pedidos está em andamento neste banco de dados. Uma nova tentativa será feita em seguida"

fresh_database
write_feed "$work/feed.xml"
serve_feed "$work/feed.xml"

"$program" >"$work/out1" 2>"$work/err1" &
program_pids+=($!)
"$program" >"$work/out2" 2>"$work/err2" &
program_pids+=($!)

dismissed=0 start=$SECONDS
while ((SECONDS - start < 200)); do  # a guard against a hang
  running=0
  for pid in "${program_pids[@]}"; do kill -0 "$pid" 2>/dev/null && running=$((running + 1)); done
  [ "$running" = 0 ] && break
  if press_return_on_dialogs; then dismissed=$((dismissed + 1)); fi
  sleep 0.1
done
for n in 1 2; do
  status=0
  wait "${program_pids[$((n - 1))]}" || status=$?
  [ "$status" = 0 ] || fail "program $n: exit status $status: $(cat "$work/err$n")"
done
program_pids=()

for n in 1 2; do
  if grep -v -xF "$lock_message" "$work/err$n" | grep -q -e "Erro" -e "HTTP/" -e "Line: "; then
    fail "program $n reported: $(cat "$work/err$n")"
  fi
done
verify_erp
losses=$(cat "$work/err1" "$work/err2" | grep -cxF "$lock_message" || true)
imported1=$(grep -c '^Pedido: ' "$work/out1" || true)
imported2=$(grep -c '^Pedido: ' "$work/out2" || true)
echo "PASS: orders logged by each: $imported1 and $imported2; lock refusals: $losses; dialogs dismissed: $dismissed"
