# Helpers shared by the shell scripts that test the built program: failing
# with a message, root SQL on the test server, waiting for a condition, the
# feed server, the program's dialogs. Built on scripts/lib/local-servers.sh,
# which it sources. Sourced; the caller sets db_socket before calling sql.

source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/lib/local-servers.sh"

fail() { echo "FAIL: $*" >&2; exit 1; }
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
# are up together. At every sample, counts the texts in the standard error
# file ERR_FILE (one per failed run) and calls on_sample (when defined) with
# that count; the first time REPAIR_WHEN succeeds with the count as its last
# argument, runs REPAIR once. Fails when the program is still running after
# BOUND seconds: a guard against a hang, not a measure of speed. Sets
# dialogs_seen to the number of distinct dialog windows seen and max_dialogs
# to the most seen at once.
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
    failures=$(grep -c . "$err" || true)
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

# Succeeds when COUNT is at least N.
at_least() { (($2 >= $1)); }  # at_least N COUNT
