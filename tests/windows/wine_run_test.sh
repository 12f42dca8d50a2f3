#!/usr/bin/env bash
# wine-run, the runner of every Windows test: the program's status, arguments
# and standard streams come through; a program that ended keeps its status
# when Wine kills its slow Unix exit; a start that fails for a passing reason
# is tried again, and one that keeps failing is reported as the launcher's
# failure, never as the program's status; stopping wine-run stops the
# program; what a program leaves running after it ended goes on. Every Wine
# program of the test shares one private display, and nothing of the test is
# left running when it ends, passed or failed.
#
#   wine_run_test.sh WINE_RUN C_COMPILER PROBE_SOURCE FAULTS_SOURCE WORK_DIR
set -euo pipefail

source "$(dirname "$0")/../../scripts/lib/local-servers.sh"
inside_xvfb "$@" || reexec_in_xvfb "$0" "$@"
shift
[ $# -eq 5 ] || { echo "usage: $0 WINE_RUN C_COMPILER PROBE_SOURCE FAULTS_SOURCE WORK_DIR" >&2; exit 2; }
wine_run=$1 cc=$2 probe_source=$3 faults_source=$4 work=$5

fail() { echo "FAIL: $*" >&2; exit 1; }
export WINEPREFIX=$work/wine-prefix WINEDEBUG=-all
wine=/usr/lib/wine/wine64
[ -x "$wine" ] || wine=$(command -v wine64 || command -v wine)
runner_pid=""
cleanup() {
  [ -z "$runner_pid" ] || kill "$runner_pid" 2>/dev/null || true
  wineserver -k 2>/dev/null || true
  rm -rf "$work"
}
rm -rf "$work"
mkdir -p "$work"
trap cleanup EXIT
probe=$work/wine_run_probe.exe
"$cc" -O2 -Wall -Werror -o "$probe" "$probe_source" -lshell32
cc -O2 -Wall -Werror -shared -fPIC -o "$work/wine_faults.so" "$faults_source"
run() { "$wine_run" --prefix "$WINEPREFIX" "$@"; }

echo "== the program's exit code as the Unix status, as Wine itself gives it"
# CODE  STATUS: the low byte; 1 when the code is not 0 but its low byte is.
while read -r code expected; do
  status=0
  run "$probe" exit "$code" || status=$?
  [ "$status" = "$expected" ] || fail "exit $code: status $status, expected $expected"
  bare=0
  "$wine" "$probe" exit "$code" || bare=$?
  [ "$bare" = "$expected" ] || fail "exit $code: Wine alone gives $bare, the table says $expected"
  echo "exit $code: $status"
done <<'CASES'
0 0
3 3
255 255
256 1
3221225477 5
CASES

echo "== arguments, standard input, output and error"
printf 'first line\nsecond line\n' >"$work/in"
run "$probe" echo plain "two words" 'a"quote' 'back\slash' '' 'end\' 'ação' \
  <"$work/in" >"$work/out" 2>"$work/err" || fail "echo: status $?"
diff - "$work/out" <<'OUT' || fail "echo: standard output"
[plain]
[two words]
[a"quote]
[back\slash]
[]
[end\]
[ação]
WINE_RUN_STATUS_FILE unseen
input: first line
input: second line
OUT
diff - "$work/err" <<<"to standard error" || fail "echo: standard error"

echo "== a program whose Unix exit is slow keeps its status"
slow=(env LD_PRELOAD="$work/wine_faults.so" WINE_FAULT_SLOW_EXIT=1)
bare=0
# (Quiet: bash would report the kill on standard error.)
{ "${slow[@]}" "$wine" "$probe" exit 3; } 2>/dev/null || bare=$?
echo "Wine alone reports status $bare for a program that ended with 3 (137: killed)"
for code in 3 0; do
  status=0
  "${slow[@]}" "$wine_run" --prefix "$WINEPREFIX" "$probe" exit "$code" || status=$?
  [ "$status" = "$code" ] || fail "slow exit: status $status, expected $code"
done

echo "== a start that fails is tried again, and reported as the launcher's failure"
# TIMES  SLOW_EXIT  STATUS  the program's Unix side ends before its start TIMES
# times: up to four such failures the fifth start runs it; after five, the
# launcher gives up (126), even when its own exit is then killed.
while read -r times slow_exit expected; do
  rm -f "$work/starts"
  status=0
  env LD_PRELOAD="$work/wine_faults.so" WINE_FAULT_SLOW_EXIT="$slow_exit" \
    WINE_FAULT_START_PROGRAM=wine_run_probe.exe WINE_FAULT_START_TIMES="$times" \
    WINE_FAULT_START_COUNT="$work/starts" \
    "$wine_run" --prefix "$WINEPREFIX" "$probe" exit 3 2>"$work/err" || status=$?
  ended=$(grep -c . "$work/starts" || true)
  [ "$status" = "$expected" ] ||
    fail "start failing $times times: status $status, expected $expected: $(cat "$work/err")"
  ((ended == (times < 5 ? times : 5))) || fail "start failing $times times: $ended failed starts"
  if [ "$expected" = 126 ]; then
    grep -q '(Windows error 1359)' "$work/err" && grep -q 'status is unknown' "$work/err" ||
      fail "start failing $times times, not said: $(cat "$work/err")"
  else
    [ ! -s "$work/err" ] || fail "start failing $times times: $(cat "$work/err")"
  fi
  echo "start failing $times times (slow exit $slow_exit): status $status"
done <<'CASES'
1 0 3
4 1 3
5 0 126
9 1 126
CASES

echo "== stopping wine-run stops the program"
"$wine_run" --prefix "$WINEPREFIX" "$probe" sleep &
runner_pid=$!
# The Windows program itself, named by its Windows path.
for ((i = 0; i < 600; i++)); do
  pgrep -f '^Z:.*wine_run_probe\.exe sleep$' >/dev/null && break
  sleep 0.05
done
((i < 600)) || fail "the sleeping program did not start"
kill -TERM "$runner_pid"
status=0
wait "$runner_pid" || status=$?
runner_pid=""
[ "$status" = 143 ] || fail "stopped: status $status, expected 143"
# The prefix's server ends once no program of the prefix runs.
timeout 60 wineserver -w || fail "the program still runs after wine-run was stopped"

echo "== what the program left running goes on after it ended"
run "$probe" leave "$work/left" || fail "leave: status $?"
timeout 60 wineserver -w || fail "the program's own program did not end"
[ -f "$work/left" ] || fail "the program the probe left running was stopped"
echo "wine-run: all cases pass"
