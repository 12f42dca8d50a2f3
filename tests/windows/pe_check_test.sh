#!/usr/bin/env bash
# The resource check finds each kind of fault: program files linked with the
# project's resources, each changed in one place, must fail the check with the
# difference named; the resources as they are must pass it.
#
#   pe_check_test.sh PE_CHECK RESOURCES_DIR RC_COMPILER MC_COMPILER C_COMPILER WORK_DIR
set -euo pipefail
[ $# -eq 6 ] || { echo "usage: $0 PE_CHECK RESOURCES_DIR RC_COMPILER MC_COMPILER C_COMPILER WORK_DIR" >&2; exit 2; }
pe_check=$1 resources=$2 windres=$3 windmc=$4 cc=$5 work=$6
rm -rf "$work"
mkdir -p "$work"
trap 'rm -rf "$work"' EXIT
echo 'int main(void) { return 0; }' >"$work/main.c"
"$cc" -c "$work/main.c" -o "$work/main.o"

# The project's icon without its 8-bit 16-pixel image.
/usr/bin/python3 - "$resources/icon.ico" "$work/five.ico" <<'PY'
import struct, sys
data = open(sys.argv[1], "rb").read()
_, _, count = struct.unpack("<HHH", data[:6])
entries = [data[6 + 16 * k: 22 + 16 * k] for k in range(count)]
kept = [e for e in entries if not (e[0] == 16 and struct.unpack("<H", e[6:8])[0] == 8)]
assert len(kept) == count - 1, "the icon has no 8-bit 16-pixel image"
images, offset, directory = b"", 6 + 16 * len(kept), b""
for e in kept:
    size, at = struct.unpack("<II", e[8:16])
    directory += e[:8] + struct.pack("<II", size, offset + len(images))
    images += data[at: at + size]
open(sys.argv[2], "wb").write(struct.pack("<HHH", 0, 1, len(kept)) + directory + images)
PY

failures=0
# Links a program with the resources after SED_SCRIPT has changed FILE (the .rc,
# the manifest or the message table's source), runs the check and compares its
# verdict with EXPECTED ("pass", or a text its complaint must hold).
check_case() {  # check_case NAME FILE SED_SCRIPT EXPECTED
  local name=$1 file=$2 script=$3 expected=$4 dir="$work/$1" status=0
  mkdir -p "$dir"
  cp "$resources"/ImportadorpedidosOnlineLumarte.rc "$resources"/ImportadorpedidosOnlineLumarte.manifest \
    "$resources"/icon.ico "$resources"/event_messages.mc "$work/five.ico" "$dir/"
  sed -i "$script" "$dir/$file"
  (cd "$dir" && "$windres" ImportadorpedidosOnlineLumarte.rc -O coff -o res.o &&
    "$windmc" -h . -r . event_messages.mc && "$windres" event_messages.rc -O coff -o messages.o)
  "$cc" "$work/main.o" "$dir/res.o" "$dir/messages.o" -o "$dir/program.exe"
  /usr/bin/python3 "$pe_check" resources "$dir/program.exe" >"$dir/out" 2>"$dir/err" || status=$?
  if [ "$expected" = pass ]; then
    [ "$status" = 0 ] || { echo "FAIL [$name]: refused: $(cat "$dir/err")"; failures=$((failures + 1)); return; }
  elif [ "$status" = 0 ]; then
    echo "FAIL [$name]: passed the check"; failures=$((failures + 1)); return
  elif ! grep -qF -- "$expected" "$dir/err"; then
    echo "FAIL [$name]: complaint lacks '$expected': $(cat "$dir/err")"; failures=$((failures + 1)); return
  fi
  echo "ok [$name]"
}

rc=ImportadorpedidosOnlineLumarte.rc
manifest=ImportadorpedidosOnlineLumarte.manifest
mc=event_messages.mc
check_case as-is              "$rc"       ''                                      pass
check_case fixed-version      "$rc"       's/^FILEVERSION .*/FILEVERSION 1,0,0,1/' "fixed file version is 1.0.0.1"
check_case version-string     "$rc"       's/"FileVersion", "1.0.0.0"/"FileVersion", "1.0"/' "strings"
check_case missing-string     "$rc"       '/InternalName/d'                       "strings"
check_case code-page          "$rc"       's/040904E4/040904B0/; s/0x0409, 1252/0x0409, 1200/' "string tables"
check_case icon-name          "$rc"       's/^MAINICON/APPICON/'                   "expected only MAINICON"
check_case dpi-awareness      "$manifest" 's|True/PM|true|'                        "DPI awareness"
check_case execution-level    "$manifest" 's/asInvoker/requireAdministrator/'      "execution level"
check_case ui-access          "$manifest" 's/uiAccess="false"/uiAccess="true"/'    "execution level"
check_case common-controls    "$manifest" 's/version="6.0.0.0"/version="5.8.0.0"/' "common controls"
check_case no-manifest        "$rc"       '/^1 24 /d'                              "expected one manifest"
# An icon file with the 8-bit 16-pixel image left out.
check_case icon-images        "$rc"       "s|\"icon.ico\"|\"five.ico\"|"           "MAINICON holds"
# A message that adds to the event's text, and a message table without the
# Brazilian Portuguese messages.
check_case message-text       "$mc"       's/^%1$/Erro: %1/'                       "messages (0x0409)"
check_case message-language   "$mc"       '/^LanguageNames=(PortugueseBR/d; /^Language=PortugueseBR/,/^\.$/d' "message tables"
[ "$failures" = 0 ] || { echo "$failures case(s) failed"; exit 1; }
echo PASS
