#!/usr/bin/env bash
# Runs the simulator stand-in (with the plug-in and a generated track) and the
# viewer connected to it on a virtual X server, waits until the cars move,
# then saves two screenshots of the viewer a second apart. The first becomes
# docs/screenshot.png (or the file given as the first argument); both are kept
# in the build directory as screenshot-1.png and screenshot-2.png.
#
#   bash tools/screenshot.sh [OUTPUT.png]
#
# Environment: CIRCUITCAST_BUILD_DIR (default: build), the build to use and
# complete; CARS (default 20); SPEED, session seconds per real second (default
# 3, so a lap is done and timed before the picture); SETTLE, real seconds to
# wait after the cars first move (default 40).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
build=${CIRCUITCAST_BUILD_DIR:-build}
case "$build" in /*) build=$(realpath --relative-to="$root" "$build") ;; esac
output=${1:-docs/screenshot.png}
cars=${CARS:-20}
speed=${SPEED:-3}
settle=${SETTLE:-40}
track="Circuitcast Park"

say() { echo "screenshot: $*"; }
# shellcheck source=tools/lib/standin.sh
source tools/lib/standin.sh
# shellcheck source=tools/lib/cleanup.sh
source tools/lib/cleanup.sh

# ImageMagick's import takes the picture and xwininfo finds the window; some
# machines have a convert that is not ImageMagick, so look for import itself.
if ! command -v import > /dev/null || ! command -v compare > /dev/null || ! command -v xwininfo > /dev/null; then
  say "installing imagemagick and x11-utils"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq && apt-get install -y -qq --no-install-recommends imagemagick x11-utils > /dev/null
fi
for tool in Xvfb python3; do
  command -v "$tool" > /dev/null || { say "$tool is missing (bash tools/setup.sh installs it)"; exit 1; }
done

say "building in $build"
if [ ! -f "$build/build.ninja" ]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release > /dev/null
fi
ninja -C "$build" Circuitcast circuitcast-simhost CircuitcastPlugin circuitcast-trackgen > /dev/null

work=$(mktemp -d)
pids=()
stop_on_exit "$work"

mkdir -p "$work/viewer"
start_standin "$track" "$cars" --laps 30 --speed "$speed" --duration 600 || exit 1
say "stand-in serving on port $port"
start_xvfb || exit 1

(cd "$work/viewer" && exec "$root/$build/viewer/app/Circuitcast" -connect -server "localhost:$port") \
  > "$work/viewer.out" 2>&1 &
pids+=($!)

# The track map and the scanner fill the window right of the standings pane;
# the cars move when two pictures of that part a second apart differ.
# The frame is the largest window titled Circuitcast (the toolkit keeps small
# unmapped helper windows of the same name).
frame_id() {
  xwininfo -root -tree | awk '/"Circuitcast": \(/ {
    for (i = 2; i <= NF; ++i) if ($i ~ /^[0-9]+x[0-9]+[+-]/) { split($i, size, /[x+-]/); area = size[1] * size[2] }
    if (area > best) { best = area; id = $1 } } END { if (best >= 90000) print id }'
}
snap() {
  local id
  id=$(frame_id)
  [ -n "$id" ] && import -window "$id" "$1" 2> /dev/null
}
moving() {
  convert "$1" -crop +310+0 +repage "$work/a.png" && convert "$2" -crop +310+0 +repage "$work/b.png" &&
    [ "$(compare -metric AE "$work/a.png" "$work/b.png" null: 2>&1 || true)" != 0 ]
}
previous=""
started=""
for attempt in $(seq 60); do
  sleep 1
  if snap "$work/probe-$attempt.png"; then
    if [ -n "$previous" ] && moving "$previous" "$work/probe-$attempt.png"; then
      started=yes
      break
    fi
    previous="$work/probe-$attempt.png"
  fi
done
if [ -z "$started" ]; then
  say "the cars did not move within a minute"
  cat "$work/viewer/Circuitcast.log" "$work/viewer.out" 2> /dev/null || true
  exit 1
fi

say "cars moving; taking the pictures in $settle s"
sleep "$settle" &
wait $!  # a wait a signal can cut short, unlike sleep in the foreground
snap "$build/screenshot-1.png" || { say "no picture of the viewer"; exit 1; }
sleep 1
snap "$build/screenshot-2.png" || { say "no picture of the viewer"; exit 1; }
convert "$build/screenshot-1.png" -crop +310+0 +repage "$work/a.png"
convert "$build/screenshot-2.png" -crop +310+0 +repage "$work/b.png"
changed=$(compare -metric AE "$work/a.png" "$work/b.png" null: 2>&1 || true)
mkdir -p "$(dirname "$output")"
cp "$build/screenshot-1.png" "$output"
say "saved $output ($build/screenshot-1.png and -2.png, $changed pixels of the map and scanner changed in 1 s)"
