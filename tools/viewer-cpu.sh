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
# shellcheck source=tools/lib/standin.sh
source tools/lib/standin.sh
# shellcheck source=tools/lib/cleanup.sh
source tools/lib/cleanup.sh

ninja -C "$build" Circuitcast circuitcast-simhost CircuitcastPlugin circuitcast-trackgen > /dev/null
work=$(mktemp -d)
pids=()
stop_on_exit "$work"

mkdir -p "$work/busy" "$work/idle"
start_standin "$track" "$cars" --laps 200 --speed 1 --duration $((seconds * 3 + 120)) || exit 1
start_xvfb || exit 1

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
pids+=("$busy")
sleep 15  # connected, the outline loaded, the cars moving
measure "$busy" "viewer following $cars cars"
kill "$busy"

(cd "$work/idle" && exec "$build/viewer/app/Circuitcast") > /dev/null 2>&1 &
idle=$!
pids+=("$idle")
sleep 15
measure "$idle" "viewer idle (connected to nothing)"
say "load average: $(cut -d ' ' -f 1-3 /proc/loadavg)"
