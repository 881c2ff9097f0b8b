#!/usr/bin/env bash
# CPU share of the whole viewer process following a stand-in session (the
# plug-in in the simulator stand-in, CARS cars, the map and scanner animating
# at 30 frames a second), beside the same viewer idle (connected to nothing),
# each over SECONDS seconds, read from /proc/PID/stat. Not part of the tests.
#
#   bash tools/viewer-cpu.sh
#
# Environment: CIRCUITCAST_BUILD_DIR (default: build; relative to the source
# tree or absolute), CARS (default 60), SECONDS_MEASURED (default 60).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
build=${CIRCUITCAST_BUILD_DIR:-build}
case "$build" in /*) ;; *) build="$root/$build" ;; esac
cars=${CARS:-60}
seconds=${SECONDS_MEASURED:-60}
track="Circuitcast Park"
say() { echo "viewer-cpu: $*"; }

ninja -C "$build" Circuitcast circuitcast-simhost CircuitcastPlugin circuitcast-trackgen > /dev/null
work=$(mktemp -d)
pids=()
cleanup() {
  for ((i = ${#pids[@]} - 1; i >= 0; --i)); do kill "${pids[i]}" 2> /dev/null || true; done
  wait 2> /dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM HUP PIPE

mkdir -p "$work/sim" "$work/busy" "$work/idle"
"$build/tools/trackgen/circuitcast-trackgen" --out "$work/sim" --name "$track" --lf > /dev/null
port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
printf '[GENERAL]\nPort=%d\n' "$port" > "$work/sim/CircuitcastPlugin.ini"
"$build/simhost/circuitcast-simhost" --dir "$work/sim" --track "$track" --cars "$cars" --session 7 \
  --laps 200 --speed 1 --duration $((seconds * 3 + 120)) --quiet &
pids+=($!)
log=""
for _ in $(seq 100); do
  log=$(ls "$work/sim"/CircuitcastPlugin_*.log 2> /dev/null | head -n 1 || true)
  [ -n "$log" ] && grep -q "Bound to port" "$log" && break
  sleep 0.1
done
[ -n "$log" ] || { say "the plug-in did not start"; exit 1; }
port=$(basename "$log" .log)
port=${port##*_}

exec 3> "$work/display"
Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp > "$work/xvfb.log" 2>&1 &
pids+=($!)
exec 3>&-
for _ in $(seq 100); do
  [ -s "$work/display" ] && break
  sleep 0.1
done
[ -s "$work/display" ] || { say "Xvfb did not start"; exit 1; }
export DISPLAY=":$(head -n 1 "$work/display")"

ticks=$(getconf CLK_TCK)
# utime + stime of a process, in clock ticks.
cpu_ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }
measure() {  # pid label
  local before after
  before=$(cpu_ticks "$1")
  sleep "$seconds"
  after=$(cpu_ticks "$1")
  python3 -c "print('%s: %.1f %% of one core over %d s' % ('$2', 100.0 * ($after - $before) / $ticks / $seconds, $seconds))"
}

(cd "$work/busy" && exec "$build/viewer/app/Circuitcast" -connect -server "localhost:$port") > /dev/null 2>&1 &
busy=$!
pids+=($busy)
sleep 15  # connected, the outline loaded, the cars moving
measure "$busy" "viewer following $cars cars"
kill "$busy"

(cd "$work/idle" && exec "$build/viewer/app/Circuitcast") > /dev/null 2>&1 &
idle=$!
pids+=($idle)
sleep 15
measure "$idle" "viewer idle (connected to nothing)"
say "load average: $(cut -d ' ' -f 1-3 /proc/loadavg)"
