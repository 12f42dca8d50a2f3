# Helpers shared by the shell scripts that test the built program: failing
# with a message, root SQL on the test server, waiting for a condition.
# Sourced; the caller sets db_socket before calling sql.

fail() { echo "FAIL: $*" >&2; exit 1; }
sql() { mariadb --no-defaults --protocol=socket --socket="$db_socket" -uroot -N -B "$@"; }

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
