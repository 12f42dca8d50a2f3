# Sourced by the scripts that build or run the built program against servers
# on loopback (scripts/test, scripts/demo, scripts/bench and the tests that
# run the program): configuring a build whose stored settings name loopback
# servers, re-running a script under Xvfb, the HTTPS feed server, the root
# client of a MariaDB server and the test server's socket. The caller has set
# -euo pipefail.

# Configures build directory DIR (Ninja, RelWithDebInfo) with stored settings
# for the feed https://localhost:HTTPS_PORT/retornoerp.php, verified against
# CA_FILE, and the database erp (account pedweb) on DB_PORT and DB_SOCKET.
# Further arguments go to cmake. Writes cmake's output to DIR/cmake.log and
# shows it when cmake fails.
configure_stored_settings() {  # DIR HTTPS_PORT CA_FILE DB_PORT DB_SOCKET [CMAKE_ARGS...]
  local dir=$1 https_port=$2 ca_file=$3 db_port=$4 db_socket=$5
  shift 5
  mkdir -p "$dir"
  cmake -S . -B "$dir" -G Ninja \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DIMPORTER_FEED_URL="https://localhost:$https_port/retornoerp.php" \
    -DIMPORTER_CA_FILE="$ca_file" \
    -DIMPORTER_DB_HOST=localhost \
    -DIMPORTER_DB_PORT="$db_port" \
    -DIMPORTER_DB_SOCKET="$db_socket" \
    -DIMPORTER_DB_NAME=erp \
    -DIMPORTER_DB_USER=pedweb \
    -DIMPORTER_DB_PASSWORD=318265 "$@" >"$dir/cmake.log" 2>&1 ||
    { cat "$dir/cmake.log" >&2; return 1; }
}

# Starts the standalone feed server SERVER on PORT with the certificate in
# TLS_DIR, serving BODY_FILE, its output in LOG; waits until it listens and
# sets feed_pid. Further arguments go to the server (e.g. --status-file F).
# The commands in the array feed_server_prefix, when set (e.g. taskset -c 0),
# go before SERVER.
start_feed_server() {  # SERVER PORT TLS_DIR BODY_FILE LOG [SERVER_ARGS...]
  local server=$1 port=$2 tls=$3 body=$4 log=$5
  shift 5
  "${feed_server_prefix[@]}" "$server" --port "$port" --cert "$tls/server.pem" \
    --key "$tls/server.key" --body "$body" "$@" >"$log" 2>&1 &
  feed_pid=$!
  local _
  for _ in $(seq 200); do
    grep -qs '^listening' "$log" && return 0
    kill -0 "$feed_pid" 2>/dev/null || break
    sleep 0.1
  done
  echo "the feed server did not start:" >&2
  cat "$log" >&2
  return 1
}
feed_server_prefix=()

# Stops the feed server started above, if it runs.
stop_feed_server() {
  if [ -n "${feed_pid:-}" ] && kill -0 "$feed_pid" 2>/dev/null; then
    kill -TERM "$feed_pid" 2>/dev/null || true
    wait "$feed_pid" 2>/dev/null || true
  fi
  feed_pid=""
}

# Runs the mariadb client as root over SOCKET (the servers' root account
# needs no password there), reading no option files. Further arguments go to
# the client.
root_client() {  # SOCKET [CLIENT_ARGS...]
  local socket=$1
  shift
  mariadb --no-defaults --protocol=socket --socket="$socket" -uroot "$@"
}

# Prints the socket of the MariaDB test server on PORT (the name the test
# build's CMake files give it).
test_db_socket() {  # PORT
  printf '/tmp/importer-test-%s.sock\n' "$1"
}

# True when the script runs under Xvfb already, started by reexec_in_xvfb:
# its arguments ARGS begin with --inside-xvfb.
inside_xvfb() {  # ARGS...
  [ "${1:-}" = --inside-xvfb ]
}

# Runs SCRIPT again with --inside-xvfb before ARGS on a private X display
# (scripts/lib/with-display) and exits with its status. With xvfb_bound_s
# set, the run is stopped after that many seconds.
reexec_in_xvfb() {  # SCRIPT ARGS...
  local bound=()
  [ -z "${xvfb_bound_s:-}" ] || bound=(timeout -k 10 "$xvfb_bound_s")
  exec "${bound[@]}" "$(dirname "${BASH_SOURCE[0]}")/with-display" \
    "$1" --inside-xvfb "${@:2}"
}

# Qt wants a private runtime directory: makes DIR one when the session has
# none.
ensure_runtime_dir() {  # DIR
  if [ -z "${XDG_RUNTIME_DIR:-}" ]; then
    export XDG_RUNTIME_DIR=$1
    mkdir -p -m 700 "$XDG_RUNTIME_DIR"
  fi
}
