#!/usr/bin/env bash
# End-to-end test of the built program under Xvfb, against the real feed
# server (HTTPS on loopback) and the real MariaDB test server, with the stored
# settings of this build.
#
#   e2e_test.sh PROGRAM FEED_SERVER TLS_DIR HTTPS_PORT DB_SOCKET SCHEMA [SCREENSHOT]
#
# 1. A good feed: the program imports it, writes the run log to standard
#    output and ends by itself with status 0.
# 2. A feed server answering 500: the program stays open with the default
#    error report, and no run starts while the report is open. Once the feed
#    is repaired and the report dismissed (Return), a later tick imports it
#    and the program ends with 0.
# With SCREENSHOT, also saves a picture of the window after a run whose
# second order fails (its message dialog moved aside) to that file.
set -euo pipefail

if [ "${1:-}" != --inside-xvfb ]; then
  [ $# -ge 6 ] || { echo "usage: $0 PROGRAM FEED_SERVER TLS_DIR HTTPS_PORT DB_SOCKET SCHEMA [SCREENSHOT]" >&2; exit 2; }
  exec xvfb-run -a -s "-screen 0 1024x768x24 -nolisten tcp" "$0" --inside-xvfb "$@"
fi
shift
# The program shows real windows on the Xvfb display (the test suite may run
# under the offscreen platform).
export QT_QPA_PLATFORM=xcb
program=$1 feed_server=$2 tls=$3 https_port=$4 db_socket=$5 schema=$6 screenshot=${7:-}
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
server_pid="" program_pid=""

cleanup() {
  [ -n "$program_pid" ] && kill "$program_pid" 2>/dev/null || true
  [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

source "$here/../support/program_test_lib.sh"

# Starts the feed server on a copy of BODY_FILE, with the status line read
# from $work/status (empty: 200 OK).
start_e2e_feed_server() {  # start_e2e_feed_server BODY_FILE
  cp "$1" "$work/body.xml"
  : >"$work/status"
  start_feed_server "$work/body.xml" "$work/status"
}

stop_feed_server() {
  kill "$server_pid" 2>/dev/null || true
  wait "$server_pid" 2>/dev/null || true
  server_pid=""
}

start_program() {
  "$program" >"$work/out" 2>"$work/err" &
  program_pid=$!
}

# Waits up to $1 seconds for the program to end and checks its status.
expect_exit_0() {
  wait_for "$1" bash -c "! kill -0 $program_pid 2>/dev/null" || fail "the program did not end by itself"
  local status=0
  wait "$program_pid" || status=$?
  program_pid=""
  [ "$status" = 0 ] || { cat "$work/err" >&2; fail "exit status $status"; }
}

# The run log of a run that imports one new order with customer, items and
# instalments, then passes over an order with feed code 0.
imported_log() {  # imported_log FEED_CODE CUSTOMER_CODE
  printf '%s\n' " INICIAR IMPORTAÇÃO...." " " " COMUNICAR COM SERVIÇO...." " " \
    " INTERPRETAR DADOS..." " " " IMPORTANDO PEDIDOS..." \
    " " "Pedido: $1" " " "Cliente:$2" "itens..." "Parcelas..." "" ""
}
failed_fetch_log() {
  printf '%s\n' " INICIAR IMPORTAÇÃO...." " " " COMUNICAR COM SERVIÇO...." " "
}

has_dialog() { [ -n "$(dialog_windows)" ]; }

echo "== 1. a good feed is imported and the program ends by itself"
empty_database
start_e2e_feed_server "$here/e2e/feed_good.xml"
start_program
expect_exit_0 60
customer=$(sql erp -e "SELECT codigo FROM cliente WHERE cpf = '390.533.447-05'")
[ -n "$customer" ] || fail "customer not written"
diff <(imported_log 57 "$customer") "$work/out" || fail "standard output is not the run log"
[ "$(sql erp -e "SELECT COUNT(*) FROM pedido WHERE id_integracao = 57")" = 1 ] || fail "order 57 not written"
[ "$(sql erp -e "SELECT COUNT(*) FROM items_pedido")" = 2 ] || fail "items not written"
[ "$(sql erp -e "SELECT COUNT(*) FROM parcelas_pedido")" = 1 ] || fail "instalment not written"
! grep -q -e "Erro" -e "not found" "$work/err" || fail "a dialog was shown: $(cat "$work/err")"
stop_feed_server

echo "== 2. a failing feed server keeps the program open with the report"
start_e2e_feed_server "$here/e2e/feed_repaired.xml"
echo "HTTP/1.1 500 Internal Server Error" >"$work/status"
start_program
report="HTTP/1.1 500 Internal Server Error."
wait_for 30 grep -qxF "$report" "$work/err" || fail "no default error report: $(cat "$work/err")"
wait_for 10 has_dialog || fail "the report is not on screen"
# Two ticks fall due while the report is open; neither starts a run.
sleep 7
kill -0 "$program_pid" 2>/dev/null || fail "the program ended with the report open"
diff <(failed_fetch_log) "$work/out" || fail "a run started while the report was open"
[ "$(grep -cxF "$report" "$work/err")" = 1 ] || fail "reports nested"

echo "== 2b. feed repaired, report dismissed: a later tick imports it"
: >"$work/status"
press_return_on_dialogs || fail "could not dismiss the report"
expect_exit_0 60
customer=$(sql erp -e "SELECT codigo FROM cliente WHERE cpf = '275.484.389-23'")
diff <( failed_fetch_log; imported_log 60 "$customer") "$work/out" || fail "the retried run's log"
[ "$(sql erp -e "SELECT COUNT(*) FROM pedido WHERE id_integracao = 60")" = 1 ] || fail "order 60 not written"
stop_feed_server

if [ -n "$screenshot" ]; then
  echo "== screenshot"
  empty_database
  start_e2e_feed_server "$here/e2e/feed_failing.xml"
  start_program
  wait_for 30 grep -q "Erro ao importar dados do ecomerce" "$work/err" || fail "no message dialog"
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
