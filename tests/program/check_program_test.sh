#!/usr/bin/env bash
# The installation check program as the person installing the importer runs
# it, built with this build's stored settings (the test servers), on Linux or,
# with EMULATOR, the Windows program under Wine:
# 1. a good installation: the report, each check on one line, and status 0;
#    standard error empty, the lines ended by a line feed alone, and nothing
#    written to the ERP;
# 2. the feed's amounts written with points on a machine whose decimal
#    separator is a comma (LC_NUMERIC; the user's "Decimal symbol" under
#    Wine): the values' line fails, naming the order, and status 1;
# 3. --esperar-tecla: the report, then the prompt, and the program waits for
#    a key (a line of standard input) before it ends;
# 4. an unknown option: the usage on standard error, and status 2.
#
#   check_program_test.sh PROGRAM FEED_SERVER TLS_DIR HTTPS_PORT DB_SOCKET SCHEMA FEED [EMULATOR]
set -euo pipefail
[ $# -ge 7 ] || { echo "usage: $0 PROGRAM FEED_SERVER TLS_DIR HTTPS_PORT DB_SOCKET SCHEMA FEED [EMULATOR]" >&2; exit 2; }
program=$1 feed_server=$2 tls=$3 https_port=$4 db_socket=$5 schema=$6 feed=$7
read -r -a emulator <<<"${8:-}"
source "$(dirname "$0")/../support/program_test_lib.sh"
work=$(mktemp -d)
feed_pid="" program_pid=""
restore_separator=""
cleanup() {
  [ -z "$restore_separator" ] || $restore_separator
  stop_program_and_feed_server
}
trap cleanup EXIT

# Runs the check with ARGS, standard input from $work/in; sets status.
run_check() {
  status=0
  timeout 300 "${emulator[@]}" "$program" "$@" <"$work/in" >"$work/out" 2>"$work/err" || status=$?
  # Wine's console may hand back the lines with CR LF; the program writes LF.
  [ ${#emulator[@]} = 0 ] || tr -d '\r' <"$work/out" >"$work/out.lf"
}
report() { if [ ${#emulator[@]} = 0 ]; then cat "$work/out"; else cat "$work/out.lf"; fi; }
show() { echo "-- its output:" >&2; cat "$work/out" "$work/err" >&2; }

: >"$work/in"
empty_database
serve_feed "$feed"

echo "== 1. a good installation: every check passes, status 0"
run_check
[ "$status" = 0 ] || { show; fail "status $status"; }
report | grep -qxF "Resultado: nada impede a importação." || { show; fail "no verdict line"; }
report | grep -q '^\[OK\]    Feed: ' || { show; fail "no feed line"; }
report | grep -q '^\[OK\]    Pedidos do feed: 1 pedido, dos quais 1 novo para o ERP$' ||
  { show; fail "no orders line"; }
! report | grep -q '^\[FALHA\]' || { show; fail "a check failed"; }
[ ! -s "$work/err" ] || { show; fail "standard error is not empty"; }
[ ${#emulator[@]} != 0 ] || ! grep -q $'\r' "$work/out" || fail "lines ended by CR LF"
[ "$(sql erp -e "SELECT COUNT(*) FROM pedido")" = 0 ] || fail "the check wrote an order"
[ "$(sql erp -e "SELECT COUNT(*) FROM cliente")" = 0 ] || fail "the check wrote a customer"

echo "== 2. points on a comma machine: the values fail, status 1"
if [ ${#emulator[@]} = 0 ]; then
  status=0
  env -u LC_ALL LANG=C.UTF-8 LC_NUMERIC=pt_BR.UTF-8 "$program" <"$work/in" >"$work/out" 2>"$work/err" ||
    status=$?
else
  international='HKCU\Control Panel\International'
  "${emulator[@]}" reg add "$international" /v sDecimal /t REG_SZ /d , /f >/dev/null
  restore_decimal_point() { "${emulator[@]}" reg add "$international" /v sDecimal /t REG_SZ /d . /f >/dev/null; }
  restore_separator=restore_decimal_point
  run_check
  restore_decimal_point
  restore_separator=""
fi
[ "$status" = 1 ] || { show; fail "status $status, expected 1"; }
report | grep -q '^\[FALHA\] Valores dos pedidos novos: ' || { show; fail "the values did not fail"; }
report | grep -qF "pedido 57: '150.50' is not a valid floating point value" ||
  { show; fail "the failing value is not named with its order"; }
report | grep -qxF 'Separador decimal desta máquina: ","' || { show; fail "the separator"; }

echo "== 3. --esperar-tecla: the prompt, then it ends when a key comes"
printf '\n' >"$work/in"
run_check --esperar-tecla
[ "$status" = 0 ] || { show; fail "status $status"; }
[ "$(report | tail -n 1)" = "Pressione uma tecla para fechar esta janela." ] || { show; fail "no prompt"; }

echo "== 4. an unknown option: the usage, status 2"
: >"$work/in"
run_check --desconhecida
[ "$status" = 2 ] || { show; fail "status $status, expected 2"; }
tr -d '\r' <"$work/err" | grep -q '^uso: verificar-importador' || { show; fail "no usage"; }

echo "PASS"
