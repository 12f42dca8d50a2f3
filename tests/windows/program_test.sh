#!/usr/bin/env bash
# The Windows program under Wine, on Xvfb, against the Linux feed server (HTTPS
# on loopback) and the MariaDB test server (over TCP), with the stored settings
# of this Windows build.
#
#   program_test.sh PROGRAM FEED_SERVER TLS_DIR HTTPS_PORT DB_SOCKET SCHEMA "EMULATOR"
#
# DB_SOCKET is the test server's socket for the script's own root client; the
# program reaches the server over TCP. EMULATOR runs a Windows program.
# 1. A good feed: the program imports it, writes the run log to its standard
#    output (a pipe; the same bytes as on Linux) and ends by itself with 0.
# 2. Nobody at the screen: the feed answers 503 for several runs, then the
#    good feed. The ticks go on beneath the one default error report, each
#    failure reaches standard error, and the first run that finds the feed
#    imports it and ends the program with 0.
# 3. The same feed once more: nothing new to import, the program ends with 0.
# Wine's eventlog debug channel is on for every run: Wine writes there each
# string of the records the program writes to the Application log. The runs
# show one Error record per failed run with its dialog's text, an
# Information record naming the orders of a run that imported some, and no
# record at all for the run that imported nothing.
set -euo pipefail

source "$(dirname "$0")/../support/program_test_lib.sh"

inside_xvfb "$@" || reexec_in_xvfb "$0" "$@"
shift
[ $# -eq 7 ] || { echo "usage: $0 PROGRAM FEED_SERVER TLS_DIR HTTPS_PORT DB_SOCKET SCHEMA EMULATOR" >&2; exit 2; }
program=$1 feed_server=$2 tls=$3 https_port=$4 db_socket=$5 schema=$6
read -r -a emulator <<<"$7"
here=$(cd "$(dirname "$0")/../shell" && pwd)
work=$(mktemp -d)
feed_pid="" program_pid=""

trap stop_program_and_feed_server EXIT

# Standard error holds the dialog texts and Qt's own diagnostics, marked
# "qt: ". Under Wine, Qt's windows platform reports the DPI calls that Wine
# lacks there (SetProcessDpiAwarenessContext, EnableNonClientDpiScaling):
# $work/err keeps the dialog texts alone, $work/err.all everything.

export WINE_RUN_DEBUG=err+eventlog,trace+eventlog
# Prints the program's Event Log records of the last run, one a line: "error
# TEXT" or "information TEXT".
events() { /usr/bin/python3 "$(dirname "$0")/wine_events.py" "$work/err.all"; }
# Fails unless the last run's records are the lines given.
expect_events() {  # expect_events [LINE...]
  diff <(if (($#)); then printf '%s\n' "$@"; fi) <(events) >&2 ||
    fail "the Event Log records (-expected +written) differ"
}

echo "== 1. a good feed is imported and the Windows program ends by itself"
empty_database
cp "$here/e2e/feed_good.xml" "$work/body.xml"
: >"$work/status"
serve_feed "$work/body.xml" "$work/status"
start_program
# The first start in a new Wine prefix makes the prefix first.
expect_exit_0 180
customer=$(sql erp -e "SELECT codigo FROM cliente WHERE cpf = '390.533.447-05'")
[ -n "$customer" ] || fail "customer not written"
diff <(imported_log 57 "$customer") "$work/out" || fail "standard output is not the run log"
[ "$(sql erp -e "SELECT COUNT(*) FROM pedido WHERE id_integracao = 57")" = 1 ] || fail "order 57 not written"
[ "$(sql erp -e "SELECT COUNT(*) FROM items_pedido")" = 2 ] || fail "items not written"
[ "$(sql erp -e "SELECT COUNT(*) FROM parcelas_pedido")" = 1 ] || fail "instalment not written"
[ ! -s "$work/err" ] || fail "standard error holds dialog texts: $(cat "$work/err")"
expect_events "information Pedidos importados: 57"
stop_feed_server

echo "== 2. a feed answering 503, then the good feed: the Windows program heals by itself"
empty_database
cp "$here/e2e/feed_repaired.xml" "$work/body.xml"
echo "HTTP/1.1 503 Service Unavailable" >"$work/status"
serve_feed "$work/body.xml" "$work/status"
dialog_texts=("HTTP/1.1 503 Service Unavailable.")
start_program
repair_status() { : >"$work/status"; }
watch_unattended "$work/err.all" "at_least 3" repair_status 300
customer=$(sql erp -e "SELECT codigo FROM cliente WHERE cpf = '275.484.389-23'")
imported_log 60 "$customer" >"$work/last.log"
check_recovery "$work/last.log"
[ "$(sql erp -e "SELECT COUNT(*) FROM pedido")" = 1 ] || fail "orders: not order 60 once"
echo "Qt's diagnostics under Wine: $(grep -c '^qt: ' "$work/err.all" || true) lines"
# One Error record per failed run, each with the text of its dialog, then
# the import.
mapfile -t texts <"$work/err"
expect_events "${texts[@]/#/error }" "information Pedidos importados: 60"
echo "Event Log records: $(events | grep -c '^error ') Error, then the Information record"
stop_feed_server

echo "== 3. the same feed again: nothing to import, and no record"
serve_feed "$work/body.xml" "$work/status"
start_program
expect_exit_0 120
! grep -qxF "Pedido: 60" "$work/out" || fail "order 60 imported again"
[ ! -s "$work/err" ] || fail "standard error holds dialog texts: $(cat "$work/err")"
expect_events
stop_feed_server

echo "PASS"
