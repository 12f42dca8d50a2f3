#!/usr/bin/env bash
# Standard error of the built program holds the dialog texts and nothing that
# could be taken for one, on the offscreen platform and on X (Xvfb).
#
#   standard_error_test.sh PROGRAM FEED_SERVER TLS_DIR HTTPS_PORT DB_SOCKET SCHEMA
#
# Each platform gets two failing runs, started without XDG_RUNTIME_DIR (as
# from a service without a session): a feed server answering 500 (the default
# error report) and a feed whose second order fails (the run's message
# dialog). Qt's notices about the runtime directory and, on offscreen, about
# size hints after every dialog are dropped: on offscreen standard error holds
# exactly the dialog text. Any other Qt diagnostic is marked "qt: ".
set -euo pipefail

source "$(dirname "$0")/../support/program_test_lib.sh"

inside_xvfb "$@" || reexec_in_xvfb "$0" "$@"
shift
[ $# -eq 6 ] || { echo "usage: $0 PROGRAM FEED_SERVER TLS_DIR HTTPS_PORT DB_SOCKET SCHEMA" >&2; exit 2; }
program=$1 feed_server=$2 tls=$3 https_port=$4 db_socket=$5 schema=$6
here=$(cd "$(dirname "$0")" && pwd)
feeds=$here/../shell/e2e
work=$(mktemp -d)
feed_pid="" program_pid=""

trap stop_program_and_feed_server EXIT

stop_program() {
  kill "$program_pid" 2>/dev/null || true
  wait "$program_pid" 2>/dev/null || true
  program_pid=""
}

# Runs the program on PLATFORM against BODY_FILE served with STATUS_FILE's
# status line, until standard error shows a line starting with DIALOG; then
# gives the dialog a moment on screen (the notice that followed every dialog
# came then), stops the program and checks standard error: the dialog text,
# and else only lines marked "qt: " (none at all on offscreen). A retry beneath
# the dialog comes every 3 s, and on a loaded machine one can fail within the
# moment: the same text may then be there more than once, and nothing else.
failing_run() {  # PLATFORM BODY_FILE STATUS DIALOG
  local platform=$1 body=$2 status=$3 dialog=$4 case="$1, $(basename "$2"), ${3:-200}"
  empty_database
  echo "$status" >"$work/status"
  serve_feed "$body" "$work/status"
  env -u XDG_RUNTIME_DIR QT_QPA_PLATFORM="$platform" "$program" >"$work/out" 2>"$work/err" &
  program_pid=$!
  wait_for 90 grep -q "^$dialog" "$work/err" || fail "$case: no dialog: $(cat "$work/err")"
  sleep 2
  stop_program
  stop_feed_server
  local texts other
  texts=$(grep "^$dialog" "$work/err" | sort -u | wc -l)
  [ "$texts" = 1 ] || fail "$case: not one dialog text, repeated or not: $(cat "$work/err")"
  other=$(grep -v -e "^$dialog" "$work/err" | grep -v '^qt: ' || true)
  [ -z "$other" ] || fail "$case: unmarked lines on standard error: $other"
  if [ "$platform" = offscreen ] && grep -q -v -e "^$dialog" "$work/err"; then
    fail "$case: more than the dialog text: $(cat "$work/err")"
  fi
  echo "$case: $(head -c 200 "$work/err")"
}

for platform in offscreen xcb; do
  echo "== $platform"
  failing_run "$platform" "$feeds/feed_good.xml" "HTTP/1.1 500 Internal Server Error" \
    "HTTP/1.1 500 Internal Server Error\.$"
  failing_run "$platform" "$feeds/feed_failing.xml" "" \
    "Erro ao importar dados do ecomerce\.Erro: "
done

echo "PASS"
