#!/bin/sh
# A build without the web view, the MQTT gateway and the Modbus server refuses their options:
# one line naming the option and "not in this build", exit code 2, nothing on standard output.
# Usage: services_not_built_test.sh RUNNER BENCH   (RUNNER: scripts/wine-run, or env natively)
set -u
runner=$1
bench=$2
out=${TMPDIR:-/tmp}/services_not_built.$$
trap 'rm -f "$out".*' EXIT
status=0
for args in "--serve 8080" "--mqtt mqtt://127.0.0.1" "--once --allow-writes" "--once --token secret" \
            "--modbus" "--modbus 1502" "--once --modbus-unit 1=2" "--modbus-map"; do
  option=${args#--once }
  option=${option%% *}
  # shellcheck disable=SC2086
  "$runner" "$bench" $args >"$out.out" 2>"$out.err"
  code=$?
  err=$(tr -d '\r' <"$out.err")
  case "$err" in
    "kalvera-bench: $option: not in this build "*) ;;
    *) echo "$args: expected one line naming $option, got: $err" >&2; status=1 ;;
  esac
  [ "$(printf '%s\n' "$err" | wc -l)" -eq 1 ] || { echo "$args: more than one line: $err" >&2; status=1; }
  [ "$code" -eq 2 ] || { echo "$args: exit code $code, expected 2" >&2; status=1; }
  [ ! -s "$out.out" ] || { echo "$args: wrote to standard output: $(cat "$out.out")" >&2; status=1; }
done
exit $status
