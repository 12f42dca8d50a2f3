#!/usr/bin/env bash
# The Windows installer under Wine, in a Wine prefix of the test's own made
# afresh, on a private Xvfb display:
#   1. installed silently without its task (/S /NOTASK) by an account that
#      the system does not know (USERNAME names none): the program's
#      permissions cannot be set, the program stays installed, and the
#      installer ends with status 4;
#   2. installed silently again without the task: the program and its
#      Start-menu entry, no task, the event source in the Application log
#      with the program as its message file, and the program file readable
#      by the administrators, the system and this account alone;
#   3. installed again where the task definition cannot be written (a folder
#      in its place): the program stays installed, and the installer ends
#      with status 2;
#   4. installed silently again over it, with the task: the program and its
#      installation check, their Start-menu entries (the check's waits for a
#      key) and the "Apps and features" entry with the program file's product
#      name, version and company; the task definition well-formed, for this
#      user, 1 minute after logon and every 15 minutes, never a second
#      instance; registered with schtasks /Create /XML, and what Wine's task
#      scheduler keeps of it said in the output;
#   5. the installed check, run as its Start-menu entry runs it, finds nothing
#      that stops an import and waits for a key; then the installed program,
#      built with the test servers' settings, imports the test feed and ends
#      with status 0;
#   6. the same version built with other stored settings (another database)
#      installed silently over it: the program replaced (it imports into the
#      other database), one "Apps and features" entry, one task, one
#      Start-menu entry each for the program and the check, the event source
#      and the permissions set again; then the first installed over that one
#      again, interactively (Return pressed on each page), with the same
#      outcome (it imports into the first database again), its finish page's
#      offer (ticked) running the check (its request reaches the feed server);
#   7. uninstalled silently (the registry's quiet uninstall command): no file,
#      Start-menu entry, task, event source or registry entry of the importer
#      is left.
#
# Wine keeps no access list for a file: it turns the one it is given into the
# file's Unix mode (an account that is neither the owner nor in the file's
# group loses its rights when Everyone is not granted any), and its icacls is
# a stub that reports nothing. So the test checks what the installer asked
# for, in Wine's security debug channel (the access list, with the SID of this
# account, and the call that set it on the program file), and the Unix mode
# Wine made of it, and says so in its output.
#
#   installer_test.sh INSTALLER_DIR OTHER_INSTALLER_DIR OTHER_DB WORK_DIR FEED_SERVER TLS_DIR
#                     HTTPS_PORT DB_SOCKET SCHEMA FEED
#
# INSTALLER_DIR holds the one installer (importador-pedidos-lumarte-*-win64.exe);
# OTHER_INSTALLER_DIR the one whose program stores the database OTHER_DB;
# FEED_SERVER is the Linux build's https_test_server; DB_SOCKET is the test
# server's socket for the script's own root client.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../support/program_test_lib.sh"
if ! inside_xvfb "$@"; then
  xvfb_bound_s=1100 reexec_in_xvfb "$0" "$@"
fi
shift
[ $# -eq 10 ] || {
  echo "usage: $0 INSTALLER_DIR OTHER_INSTALLER_DIR OTHER_DB WORK_DIR FEED_SERVER TLS_DIR HTTPS_PORT DB_SOCKET SCHEMA FEED" >&2
  exit 2
}
installer_dir=$1 other_installer_dir=$2 other_db=$3 work=$4 feed_server=$5 tls=$6 https_port=$7
db_socket=$8 schema=$9 feed=${10}
# Prints the path of the one installer in DIR.
the_installer() {  # DIR
  local found
  shopt -s nullglob
  found=("$1"/importador-pedidos-lumarte-*-win64.exe)
  shopt -u nullglob
  [ ${#found[@]} = 1 ] || fail "not one installer in $1: ${found[*]}"
  echo "${found[0]}"
}
installer=$(the_installer "$installer_dir")
other_installer=$(the_installer "$other_installer_dir")

program=ImportadorpedidosOnlineLumarte
entry="Importador de pedidos Lumarte"   # Start-menu entry, folder and task
check=verificar-importador
check_entry="Verificar instalação do importador"
product="IMPORTADOR DE PEDIDOS MONTAVIA" version=1.0.0.0 company="MONTAVIA SISTEMAS LTDA"
uninstall_key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\importador-pedidos-lumarte'
event_key="HKLM\\SYSTEM\\CurrentControlSet\\Services\\EventLog\\Application\\$entry"

mkdir -p "$work"
work=$(cd "$work" && pwd)
export WINEPREFIX=$work/wine-prefix
# No Mono or Gecko install prompts, and no Start-menu entry of the prefix
# reaches this machine's own menus.
export WINEDLLOVERRIDES="mscoree,mshtml,winemenubuilder.exe="
export WINEDEBUG=-all
py=/usr/bin/python3  # Debian's own, which python3-pefile serves
wine=/usr/lib/wine/wine64
[ -x "$wine" ] || wine=$(command -v wine64 || command -v wine)
# Runs a Windows program in the test's prefix with its own status.
wine_run=$here/../../packaging/windows/wine-run
feed_pid=""
# The prefix (some 700 MB) stays only after a failure, to be looked into.
cleanup() {
  local status=$?
  stop_feed_server
  wineserver -k 2>/dev/null || true
  [ "$status" != 0 ] || rm -rf "$WINEPREFIX"
}
trap cleanup EXIT

c=$WINEPREFIX/drive_c
folder="$c/Program Files/$entry"
win_folder="C:\\Program Files\\$entry"
shortcut="$c/ProgramData/Microsoft/Windows/Start Menu/Programs/$entry.lnk"
check_shortcut="$c/ProgramData/Microsoft/Windows/Start Menu/Programs/$check_entry.lnk"
task_file="$c/windows/system32/tasks/$entry"

# Runs a Windows program under Wine in the test's prefix; waits until every
# process of the prefix has ended (the uninstaller hands its work to a copy of
# itself), so that files and registry are written out when it returns.
win() {
  local status=0
  "$wine_run" --prefix "$WINEPREFIX" "$@" || status=$?
  wineserver -w
  return $status
}
# Prints the value of NAME in KEY_DUMP, the output of reg query ("" when none).
reg_value() {  # KEY_DUMP NAME
  sed -n "s/^ *$2 *REG_[A-Z_]* *//p" <<<"$1"
}
# Lists the prefix's files and registry lines that name the importer.
leftovers() {
  (cd "$c" && find . \( -iname '*importador*' -o -iname '*lumarte*' -o -iname '*montavia*' \) -print)
  grep -i -e importador -e lumarte -e montavia "$WINEPREFIX"/*.reg || true
}
# Prints the Windows path of a Unix one, through the prefix's drive Z:.
windows_path() { printf 'Z:%s' "$(realpath -m "$1" | sed 's|/|\\|g')"; }
# Runs `win` with Wine's security debug channel on, its lines (and the
# program's standard error) in $work/trace.
win_traced() {
  (export WINE_RUN_DEBUG=trace+security; win "$@" 2>"$work/trace")
}
# Checks the program's event source in the Application log: the installed
# program is the file of its messages, for errors, warnings and information.
check_event_source() {
  local key
  key=$(win reg query "$event_key" | tr -d '\r') || fail "no event source $event_key"
  [ "$(reg_value "$key" EventMessageFile)" = "$win_folder\\$program.exe" ] ||
    fail "the event source's message file is '$(reg_value "$key" EventMessageFile)'"
  [ "$(reg_value "$key" TypesSupported)" = 0x7 ] ||
    fail "the event source's TypesSupported is '$(reg_value "$key" TypesSupported)'"
}
# Checks, in $work/trace of an installation (win_traced), what the installer
# asked for: an access list of full control for the administrators and the
# system and read and run for this account, nothing inherited, set on the
# program file and the check's; and the Unix mode Wine made of it: no rights
# for other accounts. Prints both.
check_permissions() {
  local asked program_path mode
  asked=$(sed -n 's/^[0-9a-f]*:trace:security:ConvertStringSecurityDescriptorToSecurityDescriptorW L"\(D:P[^"]*\)".*/\1/p' \
    "$work/trace")
  [ "$asked" = "D:PAI(A;;FA;;;BA)(A;;FA;;;SY)(A;;0x1200a9;;;$user_sid)" ] ||
    fail "the program file's access list asked for: '$asked'"
  # The program file and the check's, which holds the same settings. Wine's
  # trace doubles each backslash of the path.
  local file
  for file in "$program" "$check"; do
    program_path=$(printf '%s' "$win_folder\\$file.exe" | sed 's/\\/\\\\/g')
    grep -qF "trace:security:SetFileSecurityW (L\"$program_path\", 0x80000004," "$work/trace" ||
      fail "the access list was not set on $file.exe, protected (0x80000004)"
    mode=$(stat -c %a "$folder/$file.exe")
    (((8#$mode & 7) == 0)) || fail "other accounts keep rights on $file.exe: mode $mode"
  done
  echo "the program file's and the check's access list: $asked; WINE: as the Unix mode $mode"
}

echo "== a Wine prefix of the test's own"
rm -rf "$WINEPREFIX"
"$wine" wineboot --init >/dev/null 2>&1 || fail "Wine could not make the prefix"
# Services, the task scheduler among them, start with the next session.
wineserver -w
[ -z "$(leftovers)" ] || fail "the new prefix already names the importer: $(leftovers)"

# This account's SID: Wine keeps its registry under HKEY_USERS by it.
user_sid=$(win reg query HKU | tr -d '\r' | sed -n 's/^HKEY_USERS\\\(S-1-5-21-[0-9-]*\)$/\1/p')
[ -n "$user_sid" ] || fail "no user's SID under HKEY_USERS"

echo "== an account the system does not know: no permissions set, the program stays, status 4"
status=0
win_traced cmd /c "set USERNAME=conta-inexistente&& $(windows_path "$installer") /S /NOTASK" ||
  status=$?
[ "$status" = 4 ] || fail "the installer ended with status $status, expected 4 (permissions not set)"
[ -f "$folder/$program.exe" ] || fail "no $program.exe in $folder after the permissions failed"
[ -f "$shortcut" ] || fail "no Start-menu entry after the permissions failed"
! grep -q 'trace:security:SetFileSecurityW' "$work/trace" ||
  fail "an access list was set: $(grep 'SetFileSecurityW' "$work/trace")"
check_event_source

echo "== installed silently without the task (/S /NOTASK)"
status=0
win_traced "$installer" /S /NOTASK || status=$?
[ "$status" = 0 ] || fail "the installer ended with status $status"
[ -f "$folder/$program.exe" ] || fail "no $program.exe in $folder"
[ -f "$shortcut" ] || fail "no Start-menu entry at $shortcut"
[ ! -e "$folder/tarefa-agendada.xml" ] || fail "/NOTASK wrote the task definition"
[ ! -e "$task_file" ] || fail "/NOTASK registered the task"
check_event_source
check_permissions
report=$(win icacls "$win_folder\\$program.exe" 2>&1 | tr -d '\r') || true
if [ -z "$report" ]; then
  echo "WINE: icacls reports nothing (Wine's icacls is a stub)"
else
  echo "icacls: $report"
fi

echo "== the task cannot be registered: the program stays, and the installer ends with 2"
# A folder where the task definition is written makes the write fail for real.
mkdir "$folder/tarefa-agendada.xml"
status=0
win "$installer" /S || status=$?
[ "$status" = 2 ] || fail "the installer ended with status $status, expected 2 (task not registered)"
[ -f "$folder/$program.exe" ] || fail "no $program.exe in $folder after the task failed"
[ -f "$shortcut" ] || fail "no Start-menu entry after the task failed"
[ ! -e "$task_file" ] || fail "a task was registered without its definition"
rmdir "$folder/tarefa-agendada.xml"

echo "== installed silently again, with the task (/S)"
status=0
win "$installer" /S || status=$?
if [ "$status" = 2 ]; then
  # The installer's status when the task was refused: say why, in Wine's words.
  echo "WINE: the installer could not register the task; Wine's schtasks says:"
  win schtasks /Create /TN "$entry" /XML "$win_folder\\tarefa-agendada.xml" /F || true
elif [ "$status" != 0 ]; then
  fail "the installer ended with status $status"
fi
files=$(cd "$folder" && find . -type f | sort | tr '\n' ' ')
[ "$files" = "./Desinstalar.exe ./$program.exe ./tarefa-agendada.xml ./$check.exe " ] ||
  fail "installed files: $files"

echo "== the Start-menu entries"
# A shell link holds its target's path and its arguments; Wine writes them as
# UTF-16.
in_shortcut() {  # SHORTCUT TEXT...
  "$py" - "$@" <<'EOF'
import sys
data = open(sys.argv[1], "rb").read()
for text in sys.argv[2:]:
    if text.encode("utf-16-le") not in data and text.encode("latin-1") not in data:
        sys.exit(f"{sys.argv[1]}: no {text} in the shortcut")
EOF
}
in_shortcut "$shortcut" "$win_folder\\$program.exe" || fail "the Start-menu entry does not start the program"
[ -f "$check_shortcut" ] || fail "no Start-menu entry at $check_shortcut"
in_shortcut "$check_shortcut" "$win_folder\\$check.exe" "--esperar-tecla" ||
  fail "the check's Start-menu entry does not start the check waiting for a key"

echo "== the \"Apps and features\" entry"
version_block=$("$py" - "$folder/$program.exe" <<'EOF'
import sys, pefile
pe = pefile.PE(sys.argv[1])
strings = {}
for info in pe.FileInfo[0]:
    for table in getattr(info, "StringTable", []):
        strings.update({k.decode(): v.decode() for k, v in table.entries.items()})
print(strings["ProductName"], strings["ProductVersion"], strings["CompanyName"], sep="\n")
EOF
) || fail "cannot read the installed program's version block"
mapfile -t block <<<"$version_block"
key=$(win reg query "$uninstall_key" | tr -d '\r') || fail "no uninstall entry $uninstall_key"
for row in "DisplayName|$product|${block[0]}" "DisplayVersion|$version|${block[1]}" \
           "Publisher|$company|${block[2]}"; do
  IFS='|' read -r name expected in_program <<<"$row"
  value=$(reg_value "$key" "$name")
  [ "$value" = "$expected" ] || fail "$name is '$value', not '$expected'"
  [ "$value" = "$in_program" ] || fail "$name '$value' differs from the program file's '$in_program'"
done
[ "$(reg_value "$key" DisplayIcon)" = "$win_folder\\$program.exe,0" ] ||
  fail "DisplayIcon: $(reg_value "$key" DisplayIcon)"
quiet=$(reg_value "$key" QuietUninstallString)
[ "$quiet" = "\"$win_folder\\Desinstalar.exe\" /S" ] || fail "QuietUninstallString: $quiet"

echo "== the task definition"
user=$(win cmd /c 'echo %USERDOMAIN%\%USERNAME%' | tr -d '\r')
"$py" - "$folder/tarefa-agendada.xml" "$user" "$win_folder\\$program.exe" "$task_file" <<'EOF' ||
import sys, xml.etree.ElementTree as ET
definition, user, command, registered = sys.argv[1:]
ns = {"t": "http://schemas.microsoft.com/windows/2004/02/mit/task"}
raw = open(definition, "rb").read()
if not raw.startswith(b"\xff\xfe"):
    sys.exit(f"{definition}: not UTF-16 with its byte-order mark")
task = ET.fromstring(raw)  # raises on a definition that is not well-formed
expected = {
    "logon trigger for the user": ("t:Triggers/t:LogonTrigger/t:UserId", user),
    "repeated every 15 minutes": ("t:Triggers/t:LogonTrigger/t:Repetition/t:Interval", "PT15M"),
    "repeated without end": ("t:Triggers/t:LogonTrigger/t:Repetition/t:Duration", None),
    "runs as the user": ("t:Principals/t:Principal/t:UserId", user),
    "only while the user is logged on": ("t:Principals/t:Principal/t:LogonType", "InteractiveToken"),
    "without elevation": ("t:Principals/t:Principal/t:RunLevel", "LeastPrivilege"),
    "never a second instance": ("t:Settings/t:MultipleInstancesPolicy", "IgnoreNew"),
    "never stopped for running long": ("t:Settings/t:ExecutionTimeLimit", "PT0S"),
    "starts the installed program": ("t:Actions/t:Exec/t:Command", command),
    "1 minute after logon": ("t:Triggers/t:LogonTrigger/t:Delay", "PT1M"),
}
failed = False
for what, (path, value) in expected.items():
    found = task.findtext(path, namespaces=ns)
    if found != value:
        print(f"FAIL: task definition, {what}: {path} is {found!r}, not {value!r}")
        failed = True
if len(task.findall("t:Triggers/*", ns)) != 1 or len(task.findall("t:Actions/*", ns)) != 1:
    print("FAIL: the task definition has more than its one trigger and one action")
    failed = True
if failed:
    sys.exit(1)
print("task definition: well-formed; 1 minute after the logon of", user,
      "then every 15 minutes; IgnoreNew")

try:
    stored = ET.fromstring(open(registered, "rb").read())
except FileNotFoundError:
    sys.exit("WINE: schtasks /Create /XML registered no task (see above)")
print("WINE: schtasks /Create /XML accepted the definition")
kept, dropped = [], []
for what, (path, value) in expected.items():
    if value is not None:
        (kept if stored.findtext(path, namespaces=ns) == value else dropped).append(what)
print("WINE: its task scheduler keeps:", ", ".join(kept) or "nothing we check")
if dropped:
    print("WINE: and drops what it does not implement (so under Wine the task never runs):",
          ", ".join(dropped))
EOF
  fail "the task definition"

# Runs the installed program against the test feed, with Wine's debug
# channels CHANNELS on; checks that it ends with status 0 and has imported
# order 57. Its output is in $work/out and $work/err.
run_installed_program() {  # CHANNELS
  serve_feed "$feed"
  local status=0
  (cd "$folder" && export WINE_RUN_DEBUG=$1 &&
    exec timeout 400 "$wine_run" --prefix "$WINEPREFIX" "$win_folder\\$program.exe") \
    >"$work/out" 2>"$work/err" || status=$?
  stop_feed_server
  [ "$status" = 0 ] || { cat "$work/out" "$work/err" >&2; fail "the installed program ended with status $status"; }
  tr -d '\r' <"$work/out" | grep -qxF "Pedido: 57" || fail "the run log lacks order 57: $(cat "$work/out")"
  wineserver -w
}

echo "== the installed check, as its Start-menu entry runs it, before the first import"
empty_database
serve_feed "$feed"
status=0
printf '\n' | (cd "$folder" && exec timeout 400 "$wine_run" --prefix "$WINEPREFIX" \
  "$win_folder\\$check.exe" --esperar-tecla) >"$work/out" 2>"$work/err" || status=$?
stop_feed_server
tr -d '\r' <"$work/out" >"$work/report"
[ "$status" = 0 ] || { cat "$work/report" "$work/err" >&2; fail "the installed check ended with status $status"; }
grep -qxF "Resultado: nada impede a importação." "$work/report" ||
  { cat "$work/report" >&2; fail "the installed check's report has no verdict"; }
[ "$(tail -n 1 "$work/report")" = "Pressione uma tecla para fechar esta janela." ] ||
  fail "the installed check does not wait for a key"

echo "== the installed program imports the test feed, with its events under the installer's source"
empty_database
# Wine's advapi channel says which source the program registers.
run_installed_program fixme+advapi,trace+eventlog
[ "$(sql erp -e "SELECT COUNT(*) FROM pedido WHERE id_integracao = 57")" = 1 ] || fail "order 57 not written"
[ "$(sql erp -e "SELECT COUNT(*) FROM items_pedido")" = 2 ] || fail "items not written"
[ "$(sql erp -e "SELECT COUNT(*) FROM parcelas_pedido")" = 1 ] || fail "instalment not written"
grep -qF "fixme:advapi:RegisterEventSourceW ((null),L\"$entry\")" "$work/err" ||
  fail "the program writes under another event source: $(grep RegisterEventSourceW "$work/err")"
[ "$("$py" "$here/wine_events.py" "$work/err")" = "information Pedidos importados: 57" ] ||
  fail "the program's events: $("$py" "$here/wine_events.py" "$work/err")"

# Checks an installation over an installed copy, traced by win_traced or
# win_interactive: one copy of everything, the event source and the
# permissions set again; then that the installed program imports into
# DATABASE (the installer's settings) and not into OTHER.
check_installed_over() {  # DATABASE OTHER
  local files entries tasks shortcuts database
  files=$(cd "$folder" && find . -type f | sort | tr '\n' ' ')
  [ "$files" = "./Desinstalar.exe ./$program.exe ./tarefa-agendada.xml ./$check.exe " ] ||
    fail "installed files: $files"
  entries=$(grep -c "^\"DisplayName\"=\"$product\"\$" "$WINEPREFIX/system.reg" || true)
  [ "$entries" = 1 ] || fail "$entries \"Apps and features\" entries, expected one"
  tasks=$(find "$c/windows/system32/tasks" -iname '*importador*' | wc -l)
  [ "$tasks" = 1 ] || fail "$tasks tasks, expected one"
  shortcuts=$(find "$c/ProgramData/Microsoft/Windows/Start Menu" -iname '*importador*' | wc -l)
  [ "$shortcuts" = 2 ] || fail "$shortcuts Start-menu entries, expected one for the program and one for the check"
  check_event_source
  check_permissions
  for database in "$1" "$2"; do
    sql -e "DROP DATABASE IF EXISTS $database;
            CREATE DATABASE $database CHARACTER SET utf8mb4 COLLATE utf8mb4_unicode_ci"
    sql "$database" <"$schema"
  done
  run_installed_program ""
  [ "$(sql "$1" -e "SELECT COUNT(*) FROM pedido WHERE id_integracao = 57")" = 1 ] ||
    fail "the program installed over the other did not import into $1"
  [ "$(sql "$2" -e "SELECT COUNT(*) FROM pedido")" = 0 ] ||
    fail "the program installed over the other still imports into $2"
}
# Runs the installer INSTALLER interactively, traced as win_traced does, with
# someone pressing Return on each of its pages (the default button: Próximo,
# Instalar, Concluir) until it ends; returns its status.
win_interactive() {  # INSTALLER
  local pid status=0 start=$SECONDS
  (export WINE_RUN_DEBUG=trace+security; exec "$wine_run" --prefix "$WINEPREFIX" "$1" 2>"$work/trace") &
  pid=$!
  while kill -0 "$pid" 2>/dev/null; do
    ((SECONDS - start < 300)) || { kill "$pid"; fail "the interactive installer did not end"; }
    if xdotool search --onlyvisible --name "$entry" >/dev/null 2>&1; then
      xdotool key --clearmodifiers Return 2>/dev/null || true
    fi
    sleep 1
  done
  wait "$pid" || status=$?
  wineserver -w
  return $status
}

echo "== the same version, built with other stored settings, installed over it (/S)"
status=0
win_traced "$other_installer" /S || status=$?
[ "$status" = 0 ] || fail "the installer ended with status $status"
check_installed_over "$other_db" erp

echo "== the first one installed over that one again, interactively"
# Its finish page's offer to run the check is ticked, and Return takes it: the
# check fetches the feed first, and the feed server's log shows its request.
serve_feed "$feed"
status=0
win_interactive "$installer" || status=$?
[ "$status" = 0 ] || fail "the interactive installer ended with status $status"
check_ran() { grep -q '^request ' "$work/server.out"; }
wait_for 120 check_ran || fail "the finish page did not run the check"
wineserver -w
stop_feed_server
# On Windows the check runs in a console window of its own, which waits for a
# key; Wine gives a console program that an installer starts no window.
echo "WINE: the finish page ran the check, in no window of Wine's (its wait for a key is the Start-menu entry's, above)"
check_installed_over erp "$other_db"
sql -e "DROP DATABASE $other_db"

echo "== uninstalled silently, with the registry's quiet uninstall command: $quiet"
status=0
win "$win_folder\\Desinstalar.exe" /S || status=$?
[ "$status" = 0 ] || fail "the uninstaller ended with status $status"
[ ! -e "$folder" ] || fail "left behind: $(cd "$folder" && find . | tr '\n' ' ')"
[ ! -e "$shortcut" ] || fail "the Start-menu entry is left"
[ ! -e "$task_file" ] || fail "the task is left"
win reg query "$uninstall_key" >/dev/null 2>&1 && fail "the uninstall entry is left"
win reg query "$event_key" >/dev/null 2>&1 && fail "the event source is left"
[ -z "$(leftovers)" ] || fail "left behind in the prefix: $(leftovers)"

echo "PASS"
