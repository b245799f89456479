#!/usr/bin/env bash
# The bench host keeps running while its TCP link is killed and restarted: starts kalvera-sim
# on a free loopback port, runs the bench host against it for a few seconds with piped output,
# stops the simulator for a while in the middle and starts it again on the same port. Passes
# when the bench host exits 0 and its last device line shows the link up again.
# Usage: bench-link-drop.sh NATIVE_BIN_DIR BENCH_COMMAND...   (e.g. wine-run kalvera-bench.exe)
set -euo pipefail
native_bin=$1
shift
sim=$native_bin/kalvera-sim
work=$(mktemp -d)
sim_pid=
cleanup() {
  if [ -n "$sim_pid" ]; then kill "$sim_pid" 2>/dev/null || true; wait "$sim_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

try_sim() {  # on port $1; answers whether it listens
  "$sim" --tcp "$1" --devices 1 >"$work/sim.out" 2>&1 &
  sim_pid=$!
  for _ in $(seq 50); do
    grep -q "127.0.0.1:" "$work/sim.out" 2>/dev/null && return 0
    kill -0 "$sim_pid" 2>/dev/null || break
    sleep 0.1
  done
  wait "$sim_pid" 2>/dev/null || true
  sim_pid=
  return 1
}
start_sim() {  # on port $1, or fails the test
  try_sim "$1" && return 0
  echo "bench-link-drop: kalvera-sim did not start on port $1: $(cat "$work/sim.out")" >&2
  exit 1
}
stop_sim() {
  kill "$sim_pid"; wait "$sim_pid" 2>/dev/null || true
  sim_pid=
}

# A free port, found by trying a few.
for _ in 1 2 3 4 5; do
  port=$(( 20000 + RANDOM % 20000 ))
  try_sim "$port" && break
done
[ -n "$sim_pid" ] || { echo "bench-link-drop: kalvera-sim found no free port: $(cat "$work/sim.out")" >&2; exit 1; }
"$@" --transport "tcp:127.0.0.1:$port" --device 1=1 --tag PV1:0 --tag PARM1:0 --timeout 100 --duration 9 \
  >"$work/bench.out" 2>"$work/bench.err" &
bench_pid=$!
sleep 3
stop_sim          # the link is killed: the connection closes and the port refuses
sleep 2
start_sim "$port" # and comes back
status=0
wait "$bench_pid" || status=$?
if [ "$status" -ne 0 ]; then
  echo "bench-link-drop: the bench host ended with $status: $(cat "$work/bench.err")" >&2
  tail -n 20 "$work/bench.out" >&2
  exit 1
fi
if ! grep -q " device 1 .*link down" "$work/bench.out"; then
  echo "bench-link-drop: the bench host never saw the link down" >&2
  tail -n 20 "$work/bench.out" >&2
  exit 1
fi
last=$(grep " device 1 " "$work/bench.out" | tail -n 1)
case "$last" in
  *"link up"*) echo "bench-link-drop: the bench host kept running; last line: $last" ;;
  *) echo "bench-link-drop: the link did not come back: $last" >&2; tail -n 20 "$work/bench.out" >&2; exit 1 ;;
esac
