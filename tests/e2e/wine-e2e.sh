#!/usr/bin/env bash
# Runs the win32 end-to-end test program under Wine against the native simulator helper:
# starts kalvera-e2e-sim from the native build, points a free COM port of the Wine prefix at
# its pseudo-terminal, runs the program and cleans up whatever happens.
# Usage: wine-e2e.sh NATIVE_BIN_DIR WINE_RUN PROGRAM [ARGS...]
set -euo pipefail
native_bin=$1 wine_run=$2
shift 2
helper=$native_bin/kalvera-e2e-sim
if [ ! -x "$helper" ]; then
  echo "wine-e2e: $helper is missing: build the native preset first (scripts/test does), or set KALVERA_NATIVE_BIN" >&2
  exit 1
fi
prefix=${WINEPREFIX:-${KALVERA_WINEPREFIX:-$HOME/.cache/kalvera/wine}}
"$wine_run" cmd /c exit >/dev/null 2>&1 </dev/null || true  # creates the prefix when missing
work=$(mktemp -d)
helper_pid=
link=
cleanup() {
  if [ -n "$helper_pid" ]; then kill "$helper_pid" 2>/dev/null || true; wait "$helper_pid" 2>/dev/null || true; fi
  if [ -n "$link" ]; then rm -f "$link"; fi
  rm -rf "$work"
}
trap cleanup EXIT

"$helper" --devices 1,2 --lifetime 900 >"$work/out" 2>"$work/err" &
helper_pid=$!
for _ in $(seq 100); do  # up to 10 s for its first line
  [ -s "$work/out" ] && break
  kill -0 "$helper_pid" 2>/dev/null || break
  sleep 0.1
done
read -r pty control_port tcp_port <"$work/out" || true
if [ -z "${tcp_port:-}" ]; then
  echo "wine-e2e: kalvera-e2e-sim did not start: $(cat "$work/err")" >&2
  exit 1
fi
# The first COM port number that no one else in this prefix uses; ln fails on one taken.
for n in $(seq 20 99); do
  if ln -s "$pty" "$prefix/dosdevices/com$n" 2>/dev/null; then
    link=$prefix/dosdevices/com$n
    break
  fi
done
if [ -z "$link" ]; then
  echo "wine-e2e: no free COM port between COM20 and COM99 in $prefix/dosdevices" >&2
  exit 1
fi
KALVERA_E2E_PORT=COM$n KALVERA_E2E_CONTROL=tcp:127.0.0.1:$control_port KALVERA_E2E_TCP=tcp:127.0.0.1:$tcp_port \
  "$wine_run" "$@"
