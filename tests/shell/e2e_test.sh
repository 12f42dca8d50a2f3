#!/usr/bin/env bash
# End-to-end test of the built program under Xvfb, against the real feed
# server (HTTPS on loopback) and the real MariaDB test server, with the stored
# settings of this build.
#
#   e2e_test.sh PROGRAM FEED_SERVER TLS_DIR HTTPS_PORT DB_SOCKET SCHEMA [SCREENSHOT]
#
# 1. A good feed: the program imports it, writes the run log to standard
#    output and ends by itself with status 0.
# 2. Nobody at the screen: a feed server answering 503 for about 15 seconds
#    (five failed runs), then the good feed. The ticks go on beneath the one
#    default error report, each failure reaches standard error, and the first
#    run that finds the feed imports it and ends the program with 0.
# 3. The same with an order that fails in the walk (a bad number) and is
#    repaired in the feed after five failed runs.
# With SCREENSHOT, also saves a picture of the window after a run whose
# second order fails (its message dialog moved aside) to that file.
set -euo pipefail

source "$(dirname "$0")/../support/program_test_lib.sh"

inside_xvfb "$@" || reexec_in_xvfb "$0" "$@"
shift
[ $# -ge 6 ] || { echo "usage: $0 PROGRAM FEED_SERVER TLS_DIR HTTPS_PORT DB_SOCKET SCHEMA [SCREENSHOT]" >&2; exit 2; }
# The program shows real windows on the Xvfb display (the test suite may run
# under the offscreen platform).
export QT_QPA_PLATFORM=xcb
program=$1 feed_server=$2 tls=$3 https_port=$4 db_socket=$5 schema=$6 screenshot=${7:-}
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
# Qt wants a private runtime directory, and warns on standard error without
# one: standard error holds the dialog texts only.
export XDG_RUNTIME_DIR=$work/runtime
mkdir -m 700 "$XDG_RUNTIME_DIR"
feed_pid="" program_pid=""

trap stop_program_and_feed_server EXIT

# Starts the feed server on a copy of BODY_FILE, with the status line read
# from $work/status (empty: 200 OK).
start_e2e_feed_server() {  # start_e2e_feed_server BODY_FILE
  cp "$1" "$work/body.xml"
  : >"$work/status"
  serve_feed "$work/body.xml" "$work/status"
}

echo "== 1. a good feed is imported and the program ends by itself"
empty_database
start_e2e_feed_server "$here/e2e/feed_good.xml"
start_program
expect_exit_0 120
customer=$(sql erp -e "SELECT codigo FROM cliente WHERE cpf = '390.533.447-05'")
[ -n "$customer" ] || fail "customer not written"
diff <(imported_log 57 "$customer") "$work/out" || fail "standard output is not the run log"
[ "$(sql erp -e "SELECT COUNT(*) FROM pedido WHERE id_integracao = 57")" = 1 ] || fail "order 57 not written"
[ "$(sql erp -e "SELECT COUNT(*) FROM items_pedido")" = 2 ] || fail "items not written"
[ "$(sql erp -e "SELECT COUNT(*) FROM parcelas_pedido")" = 1 ] || fail "instalment not written"
! grep -q -e "Erro" -e "not found" "$work/err" || fail "a dialog was shown: $(cat "$work/err")"
stop_feed_server

repair_status() { : >"$work/status"; }

echo "== 2. a feed server answering 503, then the good feed: the program heals by itself"
empty_database
start_e2e_feed_server "$here/e2e/feed_repaired.xml"
echo "HTTP/1.1 503 Service Unavailable" >"$work/status"
dialog_texts=("HTTP/1.1 503 Service Unavailable.")
start_program
watch_unattended "$work/err.all" "at_least 5" repair_status 240
customer=$(sql erp -e "SELECT codigo FROM cliente WHERE cpf = '275.484.389-23'")
imported_log 60 "$customer" >"$work/last.log"
check_recovery "$work/last.log"
[ "$(sql erp -e "SELECT COUNT(*) FROM pedido")" = 1 ] || fail "orders: not order 60 once"
[ "$(sql erp -e "SELECT COUNT(*) FROM items_pedido")" = 2 ] || fail "items not written once"
[ "$(sql erp -e "SELECT COUNT(*) FROM parcelas_pedido")" = 1 ] || fail "instalment not written once"
stop_feed_server

echo "== 3. an order that fails in the walk, repaired in the feed: the program heals by itself"
empty_database
start_e2e_feed_server "$here/e2e/feed_failing.xml"
repair_order() {
  sed 's|<FormaPagamento>boleto</FormaPagamento>|<FormaPagamento>1</FormaPagamento>|' \
    "$here/e2e/feed_failing.xml" >"$work/body.new"
  mv "$work/body.new" "$work/body.xml"
}
dialog_texts=("Erro ao importar dados do ecomerce.Erro: 'boleto' is not a valid integer value")
start_program
watch_unattended "$work/err.all" "at_least 5" repair_order 240
customer=$(sql erp -e "SELECT codigo FROM cliente WHERE cpf = '390.533.447-05'")
printf '%s\n' " INICIAR IMPORTAÇÃO...." " " " COMUNICAR COM SERVIÇO...." " " \
  " INTERPRETAR DADOS..." " " " IMPORTANDO PEDIDOS..." \
  " " "Pedido: 59" " " "Cliente:$customer" "" "" >"$work/last.log"
check_recovery "$work/last.log"
[ "$(sql erp -e "SELECT id_integracao, COUNT(*) FROM pedido GROUP BY id_integracao" | tr '\t\n' ' ,')" = "57 1,59 1," ] ||
  fail "orders: $(sql erp -e "SELECT id_integracao FROM pedido")"
[ "$(sql erp -e "SELECT COUNT(*) FROM cliente")" = 1 ] || fail "the customer twice"
stop_feed_server

if [ -n "$screenshot" ]; then
  echo "== screenshot"
  empty_database
  start_e2e_feed_server "$here/e2e/feed_failing.xml"
  start_program
  wait_for 60 grep -q "Erro ao importar dados do ecomerce" "$work/err.all" || fail "no message dialog"
  sleep 1
  dialog=$(dialog_windows | head -n 1)
  xdotool windowmove "$dialog" 700 600
  window=$(xdotool search --onlyvisible --name '^Importador de pedidos "Lumarte"' | head -n 1)
  sleep 1
  import -window "$window" "$screenshot"
  press_return_on_dialogs || true
  kill "$program_pid"
  wait "$program_pid" 2>/dev/null || true
  program_pid=""
  stop_feed_server
fi

echo "PASS"
