#!/usr/bin/env bash
# Installs the Debian package that package_build_test.sh made, for real, with
# apt; checks that the program file and the installation check's are
# readable and runnable by root and the package's group alone (owner, group
# and mode); runs the installed installation check from the PATH against the
# test servers, as the README's installation steps do before the first import:
# it finds nothing that stops an import and ends with status 0. Then runs the
# installed program from the PATH as its systemd service would on a machine
# without a display (the service's QT_QPA_PLATFORM, no DISPLAY): it imports
# the test feed and ends with status 0.
# Then purges the package and checks that none of its files is left, and that
# dpkg no longer keeps the files' owner, group and mode.
#
#   package_install_test.sh WORK_DIR FEED_SERVER TLS_DIR HTTPS_PORT DB_SOCKET SCHEMA FEED
#
# Exits with 77 (skipped) when not run as root, or when the package is
# already installed on this machine (it is never replaced or removed then).
set -euo pipefail
[ $# -eq 7 ] || { echo "usage: $0 WORK_DIR FEED_SERVER TLS_DIR HTTPS_PORT DB_SOCKET SCHEMA FEED" >&2; exit 2; }
package_work=$1 feed_server=$2 tls=$3 https_port=$4 db_socket=$5 schema=$6 feed=$7
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../support/program_test_lib.sh"

package=importador-pedidos-lumarte
program=ImportadorpedidosOnlineLumarte
group=importador-pedidos-lumarte
check=verificar-importador
deb=$(cat "$package_work/package-path")
[ -f "$deb" ] || fail "no package at '$deb'"

if [ "$(id -u)" != 0 ]; then
  echo "SKIP: not root, so the package is not installed: apt-get install needs root"
  exit 77
fi

work=$(mktemp -d)
feed_pid="" installed=no
apt_get() { DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=900 -y -q "$@"; }
cleanup() {
  [ -n "$feed_pid" ] && kill "$feed_pid" 2>/dev/null || true
  wait 2>/dev/null || true
  [ "$installed" = no ] || apt_get purge "$package" >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT

is_installed() {
  dpkg-query -W -f='${db:Status-Status}' "$package" 2>/dev/null | grep -qx installed
}

# Two checkouts testing on one machine take turns with the system's package.
exec 9>/tmp/$package-install-test.lock
flock -w 1800 9 || fail "another installation test holds /tmp/$package-install-test.lock"
if is_installed; then
  echo "SKIP: $package is already installed on this machine; the test leaves it alone"
  exit 77
fi

echo "== apt-get install $deb"
installed=yes
apt_get install --no-install-recommends "$deb" >"$work/apt.log" 2>&1 ||
  { cat "$work/apt.log" >&2; fail "apt-get install"; }
is_installed || fail "not installed after apt-get install"
dpkg -L "$package" >"$work/files"
[ -z "$(ls /etc/systemd/user/*/"$package".* 2>/dev/null)" ] || fail "a unit was enabled"

echo "== the program file and the check's: root's and its group's alone"
getent group "$group" >/dev/null || fail "no group $group"
for file in "$program" "$check"; do
  [ "$(stat -c '%U %G %a' "/usr/bin/$file")" = "root $group 750" ] ||
    fail "/usr/bin/$file is $(stat -c '%U %G %a' "/usr/bin/$file"), not root $group 750"
  [ "$(dpkg-statoverride --list "/usr/bin/$file")" = "root $group 750 /usr/bin/$file" ] ||
    fail "dpkg keeps no owner, group and mode for /usr/bin/$file"
  # An account outside the group cannot read the password in it; in it, can
  # run it.
  ! runuser -u nobody -- test -r "/usr/bin/$file" || fail "nobody can read /usr/bin/$file"
  runuser -u nobody -g "$group" -- test -r "/usr/bin/$file" -a -x "/usr/bin/$file" ||
    fail "a member of $group cannot read and run /usr/bin/$file"
done

echo "== the installed check, from the PATH, before the first import"
[ "$(command -v "$check")" = "/usr/bin/$check" ] ||
  fail "$check on the PATH is '$(command -v "$check" || true)'"
empty_database
serve_feed "$feed"
status=0
(cd "$work" && exec timeout 300 "$check") >"$work/out" 2>"$work/err" </dev/null || status=$?
[ "$status" = 0 ] || { cat "$work/out" "$work/err" >&2; fail "the installed check ended with status $status"; }
grep -qxF "Resultado: nada impede a importação." "$work/out" ||
  { cat "$work/out" >&2; fail "the installed check's report has no verdict"; }
man -w "$check" >/dev/null 2>&1 || [ -f "/usr/share/man/man1/$check.1.gz" ] || fail "no manual page for $check"
stop_feed_server

echo "== the installed program, from the PATH, as the service runs it without a display"
[ "$(command -v "$program")" = "/usr/bin/$program" ] ||
  fail "$program on the PATH is '$(command -v "$program" || true)'"
platform=$(sed -n 's/^Environment="QT_QPA_PLATFORM=\(.*\)"$/\1/p' "/usr/lib/systemd/user/$package.service")
[ -n "$platform" ] || fail "the service sets no QT_QPA_PLATFORM"
empty_database
serve_feed "$feed"
mkdir -m 700 "$work/runtime"
status=0
(cd "$work" && exec env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM="$platform" \
  XDG_RUNTIME_DIR="$work/runtime" timeout 300 "$program") >"$work/out" 2>"$work/err" || status=$?
[ "$status" = 0 ] || { cat "$work/out" "$work/err" >&2; fail "the installed program ended with status $status"; }
grep -qxF "Pedido: 57" "$work/out" || fail "the run log lacks order 57: $(cat "$work/out")"
[ "$(sql erp -e "SELECT COUNT(*) FROM pedido WHERE id_integracao = 57")" = 1 ] || fail "order 57 not written"
[ "$(sql erp -e "SELECT COUNT(*) FROM items_pedido")" = 2 ] || fail "items not written"
[ "$(sql erp -e "SELECT COUNT(*) FROM parcelas_pedido")" = 1 ] || fail "instalment not written"

echo "== apt-get purge $package"
apt_get purge "$package" >"$work/apt.log" 2>&1 || { cat "$work/apt.log" >&2; fail "apt-get purge"; }
installed=no
! is_installed || fail "still installed after apt-get purge"
# What stays is a directory that other packages' files need.
while IFS= read -r path; do
  [ -e "$path" ] || [ -L "$path" ] || continue
  [ -d "$path" ] && [ ! -L "$path" ] || fail "left behind: $path"
  dpkg-query -S "$path" >/dev/null 2>&1 || [ -n "$(ls -A "$path")" ] ||
    fail "left behind, empty and nobody's: $path"
done <"$work/files"
for file in "$program" "$check"; do
  [ -z "$(command -v "$file" || true)" ] || fail "$file still on the PATH"
  ! dpkg-statoverride --list "/usr/bin/$file" >/dev/null || fail "dpkg still keeps /usr/bin/$file's mode"
done

echo "PASS"
