#!/usr/bin/env bash
# Builds the Debian package (scripts/package) with stored settings that name
# the loopback test servers, and checks it: lintian finds no error or warning;
# it holds the program and its installation check, each with its manual page;
# its dependencies come from the program's shared libraries; it holds the
# files a desktop and systemd look for, the program readable by root alone
# until its maintainer scripts give it to its group (they enable no unit);
# the desktop entry, the AppStream
# metadata and the user units pass their validators. Leaves the package's
# path in WORK_DIR/package-path for the installation test.
#
#   package_build_test.sh SOURCE_DIR WORK_DIR HTTPS_PORT CA_FILE DB_PORT DB_SOCKET
set -euo pipefail
[ $# -eq 6 ] || { echo "usage: $0 SOURCE_DIR WORK_DIR HTTPS_PORT CA_FILE DB_PORT DB_SOCKET" >&2; exit 2; }
source_dir=$1 work=$2 https_port=$3 ca_file=$4 db_port=$5 db_socket=$6
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../support/program_test_lib.sh"

package=importador-pedidos-lumarte
app_id=br.com.montavia.ImportadorPedidosLumarte
program=ImportadorpedidosOnlineLumarte
check=verificar-importador
mkdir -p "$work"
rm -rf "$work/tree" "$work/units" "$work/package-path"

echo "== the package, built with the test servers' settings"
IMPORTER_PACKAGE_BUILD_DIR="$work/build" "$source_dir/scripts/package" \
  -DIMPORTER_FEED_URL="https://localhost:$https_port/retornoerp.php" \
  -DIMPORTER_CA_FILE="$ca_file" \
  -DIMPORTER_DB_HOST=localhost -DIMPORTER_DB_PORT="$db_port" -DIMPORTER_DB_SOCKET="$db_socket" \
  -DIMPORTER_DB_NAME=erp -DIMPORTER_DB_USER=pedweb -DIMPORTER_DB_PASSWORD=318265 \
  >"$work/package.out" 2>"$work/package.log" ||
  { tail -n 40 "$work/package.log" >&2; fail "scripts/package failed (log: $work/package.log)"; }
deb=$(tail -n 1 "$work/package.out")
[ -f "$deb" ] || fail "scripts/package's last line is not the package: '$deb'"
[ "$(basename "$deb")" = "${package}_1.0.0.0-1_amd64.deb" ] || fail "package file name: $deb"

echo "== lintian"
status=0
report=$(lintian --fail-on error,warning --display-info "$deb" 2>&1) || status=$?
grep -v 'running with root privileges' <<<"$report" || true
[ "$status" = 0 ] || fail "lintian reports errors or warnings"

echo "== control fields and contents"
depends=$(dpkg-deb -f "$deb" Depends)
for library in libqt6widgets6 libqt6gui6 libqt6core6 libcurl4 libxml2 libmariadb3 adduser; do
  [[ $depends =~ (^|, )$library( |,|$) ]] || fail "Depends lacks $library: $depends"
done
# The maintainer scripts make the group and give it the program; they
# enable no unit.
control_files=$(dpkg-deb --ctrl-tarfile "$deb" | tar -t | sed 's|^\./||' | grep -v '^$' | sort | tr '\n' ' ')
[ "$control_files" = "control md5sums postinst postrm " ] || fail "control archive: $control_files"
for script in postinst postrm; do
  ! dpkg-deb --ctrl-tarfile "$deb" | tar -xO "./$script" | grep -q systemctl ||
    fail "the $script touches systemd units"
done
# In the package the program and the check are root's alone: until the
# postinst gives them to their group, no other account may read the password
# in them.
for file in "$program" "$check"; do
  listing=$(dpkg-deb -c "$deb" | awk -v p="./usr/bin/$file" '$6 == p { print $1, $2 }')
  [ "$listing" = "-rwxr-x--- root/root" ] || fail "/usr/bin/$file in the package: $listing"
done

dpkg-deb -x "$deb" "$work/tree"
tree=$work/tree
icon_sizes=(16 32 48 64 128 256)
expected=(
  "usr/bin/$program"
  "usr/share/applications/$app_id.desktop"
  "usr/share/metainfo/$app_id.metainfo.xml"
  "usr/lib/systemd/user/$package.service"
  "usr/lib/systemd/user/$package.timer"
  "usr/share/man/man1/$program.1.gz"
  "usr/bin/$check"
  "usr/share/man/man1/$check.1.gz"
  "usr/share/doc/$package/copyright"
  "usr/share/doc/$package/changelog.Debian.gz"
)
for size in "${icon_sizes[@]}"; do
  expected+=("usr/share/icons/hicolor/${size}x$size/apps/$app_id.png")
done
for path in "${expected[@]}"; do
  [ -f "$tree/$path" ] || fail "missing from the package: /$path"
done
[ -x "$tree/usr/bin/$program" ] || fail "the program is not executable"
[ -x "$tree/usr/bin/$check" ] || fail "the installation check is not executable"
for size in "${icon_sizes[@]}"; do
  file "$tree/usr/share/icons/hicolor/${size}x$size/apps/$app_id.png" |
    grep -q "PNG image data, $size x $size," || fail "the ${size}x$size icon has another size"
done
desktop=$tree/usr/share/applications/$app_id.desktop
grep -qx "Icon=$app_id" "$desktop" || fail "the desktop entry names another icon"
grep -qx "Exec=$program" "$desktop" || fail "the desktop entry starts another program"

echo "== desktop-file-validate"
desktop-file-validate "$desktop" || fail "desktop-file-validate"
[ -z "$(desktop-file-validate "$desktop")" ] || fail "desktop-file-validate has remarks"

echo "== appstreamcli validate"
appstreamcli validate --no-net "$tree/usr/share/metainfo/$app_id.metainfo.xml" ||
  fail "appstreamcli validate"
# The metadata and the desktop entry it launches, as installed together.
appstreamcli validate-tree --no-net "$tree" || fail "appstreamcli validate-tree"

echo "== systemd-analyze verify"
# The units as packaged, the service pointed at the extracted program (the
# check wants an executable at its ExecStart).
# The runtime folder is short and outside the build: the check reads the
# user's socket units, whose paths in it must fit a socket address.
mkdir -p "$work/units"
runtime=$(mktemp -d /tmp/importer-runtime.XXXXXX)
trap 'rm -rf "$runtime"' EXIT
cp "$tree/usr/lib/systemd/user/$package".{service,timer} "$work/units/"
grep -qx "ExecStart=/usr/bin/$program" "$work/units/$package.service" ||
  fail "the service does not start /usr/bin/$program"
sed -i "s|^ExecStart=/usr/bin/|ExecStart=$tree/usr/bin/|" "$work/units/$package.service"
if ! command -v systemd-analyze >/dev/null; then
  echo "SKIP: no systemd-analyze on this machine"
else
  status=0
  verified=$(XDG_RUNTIME_DIR=$runtime systemd-analyze --user --man=no verify \
    "$work/units/$package.service" "$work/units/$package.timer" 2>&1) || status=$?
  if [ "$status" != 0 ] && grep -q 'Failed to initialize manager' <<<"$verified"; then
    echo "SKIP: this machine's systemd cannot check user units offline: $verified"
  else
    # It reports unknown keys and unparsable values but still succeeds.
    [ "$status" = 0 ] && [ -z "$verified" ] || fail "systemd-analyze verify: $verified"
  fi
fi

echo "$deb" >"$work/package-path"
echo "PASS"
