#!/usr/bin/env bash
# The win32 bench host under Wine keeps to what Windows users give it and to what the native
# build writes: file names with spaces and backslashes (--config and the trace directory it
# names, --trace-dir) and with letters beyond ASCII too (--output, --mqtt-password-file, the
# console's lines; the kernel opens its trace by a narrow name), LF line ends in files and on
# standard output and error alike, serial ports past COM9 as COMn and as \\.\COMn, UTF-8 text on
# the console (read back through tmux), and mqtts:// and --modbus refused in one line (this
# build's MQTT library has no TLS; it has no Modbus server). The instruments are the native
# kalvera-sim's.
# Usage: windows_conventions_test.sh NATIVE_BIN WINE_RUN BENCH
set -u
native_bin=$1 wine_run=$2 bench=$3
sim=$native_bin/kalvera-sim
if [ ! -x "$sim" ]; then
  echo "$sim is missing: build the native preset first" >&2
  exit 1
fi
# Wine hands arguments beyond ASCII on only in a Unix locale that exists; C.UTF-8 always does.
export KALVERA_WINE_LOCALE=C.UTF-8
prefix=${WINEPREFIX:-${KALVERA_WINEPREFIX:-$HOME/.cache/kalvera/wine}}
work=$(mktemp -d "${TEST_TMPDIR:-/tmp}/windows_conventions.XXXXXX")
base="$work/a dir with spaces"
dir="$base/数据"
mkdir -p "$dir"
pids=()
link=
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null; wait "$p" 2>/dev/null; done
  [ -n "$link" ] && rm -f "$link"
  tmux -S "$work/tmux" kill-server 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
status=0
fail() {
  echo "FAIL: $*" >&2
  status=1
}
# The Windows name of a Unix path: Wine's drive Z: is the Unix root.
win() { printf 'Z:%s' "$1" | tr / '\\'; }
bench() { "$wine_run" "$bench" "$@" </dev/null; }
# Starts kalvera-sim with ARGS; its first line (where it serves) goes to $where.
start_sim() {
  "$sim" "$@" >"$work/sim.out" 2>/dev/null &
  pids+=($!)
  for _ in $(seq 100); do
    [ -s "$work/sim.out" ] && break
    sleep 0.05
  done
  where=$(head -1 "$work/sim.out")
}
# Whether FILE has a line and no CR.
lf_only() { [ -s "$1" ] && ! grep -q $'\r' "$1"; }

# A configuration in a directory with spaces; its trace directory is relative to it.
start_sim --tcp 0 --devices 1
printf '{"transport": "tcp:%s", "devices": [{"slot": 1, "address": 1}], "tags": ["PV1:0"], "traceDir": "trace logs"}\n' \
  "$where" >"$base/channel 1.json"
bench --config "$(win "$base/channel 1.json")" --once --format csv --output "$(win "$dir/report 1.csv")" \
  2>"$work/err" || fail "--config and --output by Windows names: $(cat "$work/err")"
lf_only "$dir/report 1.csv" || fail "the CSV file has CR or nothing: $(od -c "$dir/report 1.csv" | head -3)"
head -1 "$dir/report 1.csv" | grep -q '^address,value,' || fail "the CSV file has no heading"
ls "$base/trace logs/"*.log >/dev/null 2>&1 || fail "no trace file in the configuration's trace logs: $(ls -R "$base")"
bench --transport "tcp:$where" --device 1=1 --tag PV1:0 --once --trace-dir "$(win "$base/trace dir 2")" >/dev/null \
  2>"$work/err" || fail "--trace-dir by a Windows name: $(cat "$work/err")"
ls "$base/trace dir 2/"*.log >/dev/null 2>&1 || fail "no trace file in --trace-dir: $(ls -R "$base")"

# Reports on standard output keep their LF line ends too.
bench --once --format csv >"$work/out.csv" 2>/dev/null || fail "--once --format csv ended with $?"
lf_only "$work/out.csv" || fail "CSV on standard output has CR: $(od -c "$work/out.csv" | head -3)"
bench --format jsonl --duration 2 >"$work/out.jsonl" 2>/dev/null || fail "--format jsonl ended with $?"
lf_only "$work/out.jsonl" || fail "JSON Lines on standard output have CR: $(od -c "$work/out.jsonl" | head -3)"
grep -q '^{"time":' "$work/out.jsonl" || fail "no JSON line: $(head -c 200 "$work/out.jsonl")"

# A password file by a Windows name is read (the broker is not there: the gateway keeps trying);
# one that is missing is named exactly in the one error line.
printf 'pw-Zq7\r\n' >"$dir/pass word.txt"
bench --mqtt mqtt://127.0.0.1:1 --mqtt-user bench --mqtt-password-file "$(win "$dir/pass word.txt")" --duration 2 \
  >/dev/null 2>"$work/err" || fail "--mqtt-password-file by a Windows name: $(cat "$work/err")"
grep -q 'not reached' "$work/err" || fail "the gateway did not start: $(cat "$work/err")"
missing=$(win "$dir/no such.txt")
bench --mqtt mqtt://127.0.0.1:1 --mqtt-user bench --mqtt-password-file "$missing" --duration 2 >/dev/null 2>"$work/err"
code=$?
[ "$code" -eq 2 ] || fail "a missing password file: exit $code, expected 2"
grep -qF -- "--mqtt-password-file: $missing: cannot be read" "$work/err" || fail "the missing file not named: $(cat "$work/err")"

# mqtts:// needs TLS, which this build has not. Messages end their lines with LF too.
bench --mqtt mqtts://127.0.0.1 >"$work/out" 2>"$work/err"
code=$?
lf_only "$work/err" || fail "standard error has CR: $(od -c "$work/err" | head -3)"
err=$(cat "$work/err")
[ "$code" -eq 2 ] || fail "mqtts://: exit $code, expected 2"
[ "$err" = "kalvera-bench: --mqtt mqtts://127.0.0.1: mqtts:// is not in this build (its MQTT library has no TLS)" ] ||
  fail "mqtts://: expected its one line, got: $err"
[ ! -s "$work/out" ] || fail "mqtts://: wrote to standard output"
# Nor has it the Modbus server.
bench --modbus >/dev/null 2>"$work/err"
code=$?
[ "$code" -eq 2 ] || fail "--modbus: exit $code, expected 2"
grep -q '^kalvera-bench: --modbus: not in this build ' "$work/err" || fail "--modbus: $(cat "$work/err")"

# Serial ports past COM9, as COMn and as \\.\COMn: a free COM port of the prefix points at the
# simulator's pseudo-terminal.
start_sim --pty --devices 1
"$wine_run" cmd /c exit >/dev/null 2>&1 </dev/null
for n in $(seq 10 99); do
  if ln -s "$where" "$prefix/dosdevices/com$n" 2>/dev/null; then
    link=$prefix/dosdevices/com$n
    break
  fi
done
if [ -z "$link" ]; then
  fail "no free COM port between COM10 and COM99 in $prefix/dosdevices"
else
  for port in "--port COM$n" "--transport serial:\\\\.\\COM$n:9600:8N1"; do
    # shellcheck disable=SC2086
    bench $port --device 1=1 --tag PV1:0 --once --format csv >"$work/out" 2>"$work/err" ||
      fail "$port: $(cat "$work/err")"
    grep -q '^PV1:0,[0-9-]*,int,true,' "$work/out" || fail "$port: no value of PV1:0: $(cat "$work/out" "$work/err")"
  done
fi

# UTF-8 on the console: the error line names the file as it was given.
missing=$(win "$dir/不存在/报告.csv")
tmux -S "$work/tmux" new-session -d -x 200 -y 10 \
  "$wine_run $bench --once --format csv --output '$missing'; echo END; sleep 60"
for _ in $(seq 300); do
  tmux -S "$work/tmux" capture-pane -p -t 0 >"$work/screen" 2>/dev/null
  grep -q '^END' "$work/screen" && break
  sleep 0.1
done
grep -qF "kalvera-bench: --output $missing: cannot be written" "$work/screen" ||
  fail "the console did not show the UTF-8 line: $(cat "$work/screen")"

exit $status
