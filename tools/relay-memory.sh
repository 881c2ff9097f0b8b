#!/usr/bin/env bash
# The relay's memory over a long session: two circuitcast-relay processes
# follow one stand-in race of CARS cars run SPEED times as fast as real time
# until HOURS hours of session time have passed, one recording (the default)
# and one with --no-record as the baseline. Every STEP real seconds it reads
# each relay's resident size (VmRSS of /proc/PID/status) and the session time
# the recording relay serves; prints the sizes at 1, 6, 12 and 24 h of session
# time (those covered) and the samples as CSV. Not part of the tests.
#
#   nice bash tools/relay-memory.sh
#
# Environment: CIRCUITCAST_BUILD_DIR (default: build), CARS (default 60),
# SPEED (default 72: 24 h in 20 min), HOURS (default 24), STEP (default 10),
# OUT (CSV file, default: relay-memory.csv in the scratch folder, removed).
#
# The relay asks its upstream once a real second, so at SPEED x it keeps one
# sample per SPEED session seconds: the laps, stops and session time are
# those of HOURS hours, the samples 1/SPEED of a real-time day's.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
build=${CIRCUITCAST_BUILD_DIR:-build}
case "$build" in /*) ;; *) build="$root/$build" ;; esac
cars=${CARS:-60}
speed=${SPEED:-72}
hours=${HOURS:-24}
step=${STEP:-10}
track="Circuitcast Park"
say() { echo "relay-memory: $*"; }
# shellcheck source=tools/lib/standin.sh
source tools/lib/standin.sh
# shellcheck source=tools/lib/cleanup.sh
source tools/lib/cleanup.sh

work=$(mktemp -d)
pids=()
stop_on_exit "$work"
out=${OUT:-$work/relay-memory.csv}

# A race long enough never to end inside the run, a stop every 25 laps; both
# relays connect to the plug-in.
standin_max_connections=4
start_standin "$track" "$cars" --laps 10000 --pit-stint 25 --speed "$speed" || exit 1

# start_relay NAME OPTIONS...: sets `relay_pid` and `relay_http`.
start_relay() {
  local name=$1
  shift
  mkdir -p "$work/$name"
  "$build/relay/circuitcast-relay" --upstream "127.0.0.1:$port" --bind 127.0.0.1 --port 0 --http 0 \
    --log "$work/$name/relay.log" "$@" > "$work/$name/relay.out" 2>&1 &
  relay_pid=$!
  pids+=("$relay_pid")
  relay_http=""
  for _ in $(seq 100); do
    relay_http=$(sed -n 's/.*web page on port \([0-9]*\).*/\1/p' "$work/$name/relay.out" | head -n 1)
    [ -n "$relay_http" ] && return 0
    sleep 0.1
  done
  say "the $name relay did not start"
  cat "$work/$name/relay.out"
  return 1
}
start_relay recording || exit 1
rec_pid=$relay_pid
rec_http=$relay_http
start_relay baseline --no-record || exit 1
base_pid=$relay_pid
base_http=$relay_http

rss_kb() { awk '/^VmRSS:/ { print $2 }' "/proc/$1/status"; }
session_time() {  # HTTP-PORT
  curl -s --max-time 5 "http://127.0.0.1:$1/api/session" |
    python3 -c 'import json, sys
try: print("%.0f" % json.load(sys.stdin)["time"])
except Exception: print("")'
}

say "$cars cars at ${speed}x, $hours h of session time, both relays read every $step s"
echo "wall_s,session_s,recording_rss_kb,no_record_rss_kb" > "$out"
start=$(date +%s)
goal=$((hours * 3600))
deadline=$((start + goal * 2 / speed + 300))  # a stand-in that cannot keep up stops the run
while :; do
  sleep "$step"
  now=$(date +%s)
  t=$(session_time "$rec_http")
  if ! kill -0 "$rec_pid" || ! kill -0 "$base_pid"; then say "a relay exited"; exit 1; fi
  # Both relays must follow the race, or the baseline measures an idle relay.
  tb=$(session_time "$base_http")
  if [ -n "$t" ] && [ "${tb:-0}" -lt $((t - 10 * speed)) ]; then
    say "the --no-record relay is not following (at ${tb:-nothing} s, the other at $t s)"
    exit 1
  fi
  [ -n "$t" ] || continue
  echo "$((now - start)),$t,$(rss_kb "$rec_pid"),$(rss_kb "$base_pid")" >> "$out"
  [ "$t" -ge "$goal" ] && break
  [ "$now" -lt "$deadline" ] || { say "stopped at $t s of session time (the stand-in fell behind)"; break; }
done

# Did the relay follow? Every car's laps as the session has them beside the
# laps its analytics recorded.
curl -s --max-time 30 "http://127.0.0.1:$rec_http/api/session" > "$work/session.json"
curl -s --max-time 60 "http://127.0.0.1:$rec_http/api/analytics" > "$work/analytics.json"
python3 - "$work/session.json" "$work/analytics.json" << 'EOF'
import json, sys
session = json.load(open(sys.argv[1]))
analytics = json.load(open(sys.argv[2]))
laps = {c["name"]: c["laps"] for c in session["cars"]}
seen = {c["name"]: len(c["laps"]) for c in analytics["cars"]}
missing = max(laps[n] - seen.get(n, 0) for n in laps)
print("relay-memory: leader on lap %d; laps the analytics lack, worst car: %d" % (max(laps.values()), missing))
EOF
say "recording folder: $(du -sh "$work/recording/recordings" 2> /dev/null | cut -f 1)"
say "wall time $(($(date +%s) - start)) s; load average: $(cut -d ' ' -f 1-3 /proc/loadavg)"

python3 - "$out" << 'EOF'
import csv, sys
rows = [r for r in csv.DictReader(open(sys.argv[1]))]
first = rows[0]
print("relay-memory: session h  recording MB  --no-record MB  ratio")
def line(label, r):
    a, b = int(r["recording_rss_kb"]) / 1024, int(r["no_record_rss_kb"]) / 1024
    print("relay-memory: %-10s %12.1f %15.1f %6.2f" % (label, a, b, a / b))
line("%.2f" % (int(first["session_s"]) / 3600), first)
for h in (1, 6, 12, 24):
    at = next((r for r in rows if int(r["session_s"]) >= h * 3600), None)
    if at is not None: line(str(h), at)
line("%.2f (end)" % (int(rows[-1]["session_s"]) / 3600), rows[-1])
EOF
[ -n "${OUT:-}" ] || cat "$out"
