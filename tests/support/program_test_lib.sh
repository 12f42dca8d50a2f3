# Helpers shared by the shell scripts that test the built program: failing
# with a message, root SQL on the test server, waiting for a condition, the
# feed server, starting the program and checking how it ended, its dialogs.
# Built on scripts/lib/local-servers.sh, which it sources. Sourced; the caller
# sets db_socket before calling sql, and program and work before starting the
# program.

source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/lib/local-servers.sh"

# Fails the test with a message; when a program was started in $work, its
# whole standard error and the end of its standard output come after it, so
# that a failure always says what the program wrote.
fail() {
  echo "FAIL: $*" >&2
  [ ! -f "${work:-/nonexistent}/err.all" ] || show_program_output
  exit 1
}
sql() { root_client "$db_socket" -N -B "$@"; }

# Kills the program ($program_pid) and the feed server ($feed_pid) when they
# run, waits for them and removes $work: the exit trap of the scripts that
# run one program at a time.
stop_program_and_feed_server() {
  [ -n "${program_pid:-}" ] && kill "$program_pid" 2>/dev/null || true
  [ -n "${feed_pid:-}" ] && kill "$feed_pid" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$work"
}

# Waits up to $1 seconds for the command that follows to succeed; returns 1
# when it never did.
wait_for() {
  local bound=$(($1 * 20)) i
  shift
  for ((i = 0; i < bound; i++)); do
    "$@" && return 0
    sleep 0.05
  done
  return 1
}

# Recreates the database erp, empty but for the ERP schema in $schema.
empty_database() {
  sql -e "DROP DATABASE IF EXISTS erp; CREATE DATABASE erp CHARACTER SET utf8mb4 COLLATE utf8mb4_unicode_ci"
  sql erp <"$schema"
}

# Starts the feed server ($feed_server on $https_port with the certificate in
# $tls) serving BODY_FILE, with the status line read from STATUS_FILE when one
# is given, and waits until it listens; sets feed_pid (stop_feed_server stops
# it). Further arguments go to the server.
serve_feed() {  # serve_feed BODY_FILE [STATUS_FILE [SERVER_ARGS...]]
  local status=()
  [ -z "${2:-}" ] || status=(--status-file "$2")
  start_feed_server "$feed_server" "$https_port" "$tls" "$1" "$work/server.out" \
    "${status[@]}" "${@:3}" || fail "feed server did not start"
}

# Starts $program in the background, through the words of the array emulator
# when it is set (Wine for a Windows program), with its standard output in
# $work/out and its standard error in $work/err.all; sets program_pid. Once
# it has ended, expect_exit_0 writes $work/err: the same lines but Qt's own
# diagnostics (marked "qt: ") and those of the Wine debug channels a test
# turned on ("0024:err:eventlog:..."), what the program itself reports: its
# dialog texts.
start_program() {
  local run=("${emulator[@]}" "$program")
  "${run[@]}" >"$work/out" 2>"$work/err.all" &
  program_pid=$!
}

# Writes $work/err: the program's standard error without Qt's diagnostics
# and Wine's debug lines.
split_program_errors() {
  grep -v -E '^(qt: |[0-9a-f]+:(err|warn|fixme|trace):)' "$work/err.all" >"$work/err" || true
}

# Prints the end of the program's run log and its whole standard error, for
# a failure.
show_program_output() {
  echo "-- the program's standard output, last lines:" >&2
  tail -n 20 "$work/out" >&2 2>/dev/null || true
  echo "-- its standard error, whole ($(grep -c '' "$work/err.all" 2>/dev/null || echo 0) lines):" >&2
  cat "$work/err.all" >&2 2>/dev/null || true
  echo "-- end of its standard error" >&2
}

# Prints how many lines of the file FILE are one of the texts in the array
# dialog_texts, exactly: the failed runs the program has reported so far.
count_dialog_texts() {  # FILE
  local patterns=() text
  for text in "${dialog_texts[@]}"; do patterns+=(-e "$text"); done
  grep -cxF "${patterns[@]}" "$1" 2>/dev/null || true
}

# Waits up to $1 seconds for the program to end and checks its status.
expect_exit_0() {
  wait_for "$1" bash -c "! kill -0 $program_pid 2>/dev/null" ||
    fail "the program did not end by itself"
  local status=0
  wait "$program_pid" || status=$?
  program_pid=""
  split_program_errors
  [ "$status" = 0 ] || fail "exit status $status"
}

# The run log of a run that imports one new order with customer, items and
# instalments, then passes over an order with feed code 0.
imported_log() {  # imported_log FEED_CODE CUSTOMER_CODE
  printf '%s\n' " INICIAR IMPORTAÇÃO...." " " " COMUNICAR COM SERVIÇO...." " " \
    " INTERPRETAR DADOS..." " " " IMPORTANDO PEDIDOS..." \
    " " "Pedido: $1" " " "Cliente:$2" "itens..." "Parcelas..." "" ""
}

# Prints the ids of the visible windows captioned with the application title:
# the program's message dialogs and error reports.
dialog_windows() {
  xdotool search --onlyvisible --name '^MONTAVIA SISTEMAS Importador de pedidos' 2>/dev/null
}

# Presses Return on every such dialog; returns 1 when there was none.
press_return_on_dialogs() {
  local id found=1
  for id in $(dialog_windows); do
    xdotool windowfocus --sync "$id" 2>/dev/null || true
    xdotool key --clearmodifiers Return 2>/dev/null || true
    found=0
  done
  return $found
}

# Watches the program $program_pid, with nobody at the screen, until it ends:
# samples the dialog windows on screen every 0.2 s and fails at once when two
# are up together. At every sample, counts the failed runs in the standard
# error file ERR_FILE (its lines that are one of the texts in dialog_texts)
# and calls on_sample (when defined) with that count; the first time
# REPAIR_WHEN succeeds with the count as its last argument, runs REPAIR once.
# Fails when the program is still running after BOUND seconds: a guard
# against a hang, not a measure of speed. Sets dialogs_seen to the number of
# distinct dialog windows seen and max_dialogs to the most seen at once.
watch_unattended() {  # watch_unattended ERR_FILE REPAIR_WHEN REPAIR BOUND
  local err=$1 repair_when=$2 repair=$3 bound=$4 start=$SECONDS repaired=0 failures=0 ids id n
  declare -A seen=()
  max_dialogs=0
  while kill -0 "$program_pid" 2>/dev/null; do
    ((SECONDS - start < bound)) || fail "the program did not end by itself within $bound s"
    ids=$(dialog_windows || true)
    n=0
    for id in $ids; do seen[$id]=1; n=$((n + 1)); done
    ((n <= max_dialogs)) || max_dialogs=$n
    ((n <= 1)) || fail "$n dialog windows on screen at once"
    failures=$(count_dialog_texts "$err")
    if declare -F on_sample >/dev/null; then on_sample "$failures"; fi
    if ((!repaired)) && $repair_when "$failures"; then
      $repair
      repaired=1
    fi
    sleep 0.2
  done
  ((repaired)) || fail "the program ended before the repair, after $failures failed runs"
  dialogs_seen=${#seen[@]}
}

# Checks an unattended recovery watched by watch_unattended: the program ended
# by itself with 0, never showed more than one dialog, and wrote one text to
# standard error per failed run, each one of dialog_texts, and nothing else
# but Qt's marked diagnostics; the last run's log is the one in LOG_FILE.
check_recovery() {  # check_recovery LOG_FILE
  expect_exit_0 30
  [ "$max_dialogs" = 1 ] || fail "dialogs on screen at once: $max_dialogs"
  [ "$dialogs_seen" = 1 ] || fail "dialog windows: $dialogs_seen, expected one all along"
  local runs failures patterns=() text
  runs=$(grep -cxF " INICIAR IMPORTAÇÃO...." "$work/out")
  failures=$(count_dialog_texts "$work/err")
  [ "$failures" = $((runs - 1)) ] || fail "$failures texts on standard error for $runs runs"
  for text in "${dialog_texts[@]}"; do patterns+=(-e "$text"); done
  if grep -vxF "${patterns[@]}" "$work/err" >&2; then fail "unexpected texts on standard error"; fi
  diff "$1" <(tail -n "$(wc -l <"$1")" "$work/out") || fail "the last run's log"
  echo "recovered after $failures failed runs"
}

# Succeeds when COUNT is at least N.
at_least() { (($2 >= $1)); }  # at_least N COUNT
