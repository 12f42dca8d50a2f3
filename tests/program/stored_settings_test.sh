#!/usr/bin/env bash
# The stored settings reach the program exactly as written on the cmake
# command line.
#
#   stored_settings_test.sh SOURCE_DIR BUILD_DIR FEED_SERVER TLS_DIR HTTPS_PORT
#                           DB_PORT DB_SOCKET SCHEMA FEED
#
# 1. A port that is not a number stops the configuration with a message that
#    names the value.
# 2. The program is configured and built in BUILD_DIR (the program target
#    alone) with a database, an account, a password, a socket path, a CA file
#    and a feed address whose texts hold double and single quotes,
#    backslashes, dollar signs, blanks, '#', ';' and non-ASCII letters. The
#    database server knows that account; the feed server answers only at that
#    exact path. Run on the offscreen platform, the program imports FEED and
#    ends by itself with status 0. The password begins and ends with a blank:
#    cmake itself drops trailing blanks and one pair of enclosing single
#    quotes from a -D value, so it is given wrapped in single quotes.
set -euo pipefail

[ $# -eq 9 ] || { echo "usage: $0 SOURCE_DIR BUILD_DIR FEED_SERVER TLS_DIR HTTPS_PORT DB_PORT DB_SOCKET SCHEMA FEED" >&2; exit 2; }
source_dir=$1 build=$2 feed_server=$3 tls=$4 https_port=$5 db_port=$6 db_socket=$7 schema=$8
feed=$9
source "$source_dir/tests/support/program_test_lib.sh"

# Every value holds the characters that a pasted literal got wrong.
db_name='erp $"'"'"'ã#\;x'
db_user='ped "web" $ã\'
db_password=' pa\tss "duplas" '"'"'simples'"'"' $HOME ${x} ; # São \n \ '
feed_path='/loja$"'"'"'\ã/retorno(1)~!*,;=@+%20&.php'
# The request line carries the path with its non-ASCII bytes percent-encoded
# (libcurl writes them so); every other byte goes out as written.
feed_target='/loja$"'"'"'\%c3%a3/retorno(1)~!*,;=@+%20&.php'

work=$(mktemp -d)
mkdir -p "$work/ca dir \$\"'\\ã" "$work/runtime"
chmod 700 "$work/runtime"
ca_file="$work/ca dir \$\"'\\ã/ca.pem"
socket_link="$work/so ck \$\"'\\ã.sock"
feed_pid="" program_pid=""

# Returns TEXT as a quoted SQL string (quotes and backslashes escaped).
sql_string() {  # TEXT
  local text=${1//\\/\\\\}
  printf "'%s'" "${text//\'/\\\'}"
}
# Returns NAME as a quoted SQL identifier. (In GRANT, a backslash in a
# database name escapes the next character: give it doubled there.)
sql_name() {  # NAME
  printf '`%s`' "${1//\`/\`\`}"
}

cleanup() {
  [ -n "$program_pid" ] && kill "$program_pid" 2>/dev/null || true
  [ -n "$feed_pid" ] && kill "$feed_pid" 2>/dev/null || true
  wait 2>/dev/null || true
  sql -e "DROP DATABASE IF EXISTS $(sql_name "$db_name");
          DROP USER IF EXISTS $(sql_string "$db_user")@'localhost'" || true
  rm -rf "$work"
}
trap cleanup EXIT

echo "== 1. a port that is not a number stops the configuration"
for port in 33o6 " 3306" 70000 0 "" -1 0x10; do
  status=0
  cmake -S "$source_dir" -B "$work/bad-port" -DIMPORTER_BUILD_TESTS=OFF \
    -DIMPORTER_DB_PORT="$port" >"$work/bad-port.log" 2>&1 || status=$?
  [ "$status" != 0 ] || fail "port '$port': the configuration went on"
  grep -qF "IMPORTER_DB_PORT is \"$port\": it must be a TCP port" "$work/bad-port.log" ||
    { cat "$work/bad-port.log" >&2; fail "port '$port': no clear message"; }
  rm -rf "$work/bad-port"
done

echo "== 2. texts with quotes, backslashes, \$, blanks and non-ASCII letters"
sql -e "DROP DATABASE IF EXISTS $(sql_name "$db_name");
        CREATE DATABASE $(sql_name "$db_name") CHARACTER SET utf8mb4 COLLATE utf8mb4_unicode_ci;
        DROP USER IF EXISTS $(sql_string "$db_user")@'localhost';
        CREATE USER $(sql_string "$db_user")@'localhost' IDENTIFIED BY $(sql_string "$db_password");
        GRANT ALL ON $(sql_name "${db_name//\\/\\\\}").* TO $(sql_string "$db_user")@'localhost'"
sql "$db_name" <"$schema"
# The account works with the password as written, outside the program too.
mariadb --no-defaults --protocol=socket --socket="$db_socket" --user="$db_user" \
  --password="$db_password" -N -B -e "SELECT 1" "$db_name" >/dev/null ||
  fail "the account does not work from the mariadb client"
ln -s "$db_socket" "$socket_link"
cp "$tls/ca.pem" "$ca_file"

cmake -S "$source_dir" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DIMPORTER_BUILD_TESTS=OFF \
  -DIMPORTER_FEED_URL="https://localhost:$https_port$feed_path" \
  -DIMPORTER_CA_FILE="$ca_file" \
  -DIMPORTER_DB_HOST=localhost \
  -DIMPORTER_DB_PORT="$db_port" \
  -DIMPORTER_DB_SOCKET="$socket_link" \
  -DIMPORTER_DB_NAME="$db_name" \
  -DIMPORTER_DB_USER="$db_user" \
  -DIMPORTER_DB_PASSWORD="'$db_password'" >"$work/cmake.log" 2>&1 ||
  { cat "$work/cmake.log" >&2; fail "the configuration failed"; }
cmake --build "$build" -j 2 --target ImportadorpedidosOnlineLumarte >"$work/build.log" 2>&1 ||
  { tail -n 40 "$work/build.log" >&2; fail "the build failed"; }

serve_feed "$feed" "" --path "$feed_target"

program=$build/src/ImportadorpedidosOnlineLumarte
XDG_RUNTIME_DIR="$work/runtime" QT_QPA_PLATFORM=offscreen start_program
# The program ends by itself after the import; a dialog (on standard error,
# unmarked) means a failure, which leaves it open.
wait_for 120 bash -c "! kill -0 $program_pid 2>/dev/null || grep -qv '^qt: ' '$work/err.all'" || true
kill -0 "$program_pid" 2>/dev/null && fail "the program did not import"
expect_exit_0 10
grep -qxF "request $feed_target" "$work/server.out" ||
  fail "the feed was not asked for at its path: $(cat "$work/server.out")"
! grep -v -xF -e "request $feed_target" -e "listening on port $https_port" "$work/server.out" ||
  fail "the feed server got other requests"
[ "$(sql "$db_name" -e "SELECT COUNT(*) FROM pedido WHERE id_integracao = 57")" = 1 ] ||
  fail "order 57 not written"
[ "$(sql "$db_name" -e "SELECT COUNT(*) FROM items_pedido")" = 2 ] || fail "items not written"

echo "PASS"
