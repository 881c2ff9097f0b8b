#!/usr/bin/env bash
# Load figures of circuitcast-relay (docs/PERFORMANCE-relay.md, "Headless relay"):
# VIEWERS binary viewers per load process, PROCESSES load processes side by side,
# polling UpdateData once a second for 60 s against one relay following a 40-car
# stand-in, then the same against as many baseline servers (or, with --baseline,
# the load tool's in-process baseline). Usage: relay-load.sh VIEWERS PROCESSES [--baseline]
set -u
B=${BUILD:-$PWD/build-relay}; W=/tmp/cc-relay-perf; N="nice -n -10"
VIEWERS=${1:-5000}; K=${2:-2}; EXTRA=${3:-}
rm -rf $W && mkdir -p $W
printf '[GENERAL]\nPort=0\nMaxConnections=8\n' > $W/CircuitcastPlugin.ini
$B/simhost/circuitcast-simhost --dir $W --cars 40 --duration 1200 > $W/simhost.out 2>&1 & SIM=$!
until P=$(sed -n 's/^Plug-in serving on port \([0-9]*\).*/\1/p' $W/simhost.out); [ -n "$P" ]; do sleep 0.2; done
$N $B/relay/circuitcast-relay --upstream 127.0.0.1:$P --port 0 --http 0 --log $W/relay.log 2> $W/relay.err & R=$!
until grep -qs "Handshake complete" $W/relay.log; do sleep 0.2; done; sleep 3
RP=$(sed -n 's/^Serving viewers on port \([0-9]*\).*/\1/p' $W/relay.log)
sample() {  # pids -> "time utime stime rssKiB" (summed) once a second
  while kill -0 $1 2>/dev/null; do
    echo "$(date +%s.%N) $(for p in "$@"; do echo "$(awk '{print $14, $15}' /proc/$p/stat) $(awk '/VmRSS/{print $2}' /proc/$p/status)"; done | awk '{u+=$1; s+=$2; r+=$3} END {print u, s, r}')"
    sleep 1
  done
}
window() {  # the 60 s of polling before the tool's 2 s of draining
  python3 - $1 $2 $(getconf CLK_TCK) <<'PY'
import sys
rows = [tuple(map(float, l.split())) for l in open(sys.argv[1]) if len(l.split()) == 4]
end, tck = float(sys.argv[2]), float(sys.argv[3])
at = lambda t: min(rows, key=lambda r: abs(r[0] - t))
a, b = at(end - 62), at(end - 2)
w, cpu = b[0] - a[0], (b[1] - a[1] + b[2] - a[2]) / tck
print(f"CPU {cpu:.2f} s over {w:.1f} s = {100 * cpu / w:.1f} % of one core (user {(b[1]-a[1])/tck:.1f} s, system {(b[2]-a[2])/tck:.1f} s); RSS {b[3]/1024:.1f} MiB")
PY
}
sample $R > $W/relay-cpu.txt &
pids=""; for k in $(seq 1 $K); do
  $N $B/tools/load/circuitcast-load --port $RP --viewers $VIEWERS --rate 1 --duration 60 $EXTRA > $W/relay-load-$k.txt & pids="$pids $!"
done
wait $pids; END=$(date +%s.%N); cat $W/relay-load-*.txt; echo "relay: $(window $W/relay-cpu.txt $END)"
if [ -z "$EXTRA" ]; then
  bpids=""; ports=""
  for k in $(seq 1 $K); do
    $N $B/tools/load/circuitcast-load --serve --port 0 --reply-bytes 1944 > $W/baseline-$k.out 2>&1 & bpids="$bpids $!"
  done
  sleep 1; for k in $(seq 1 $K); do ports="$ports $(sed -n 's/.*on 127.0.0.1:\([0-9]*\).*/\1/p' $W/baseline-$k.out)"; done
  sample $bpids > $W/baseline-cpu.txt &
  pids=""; k=0; for bp in $ports; do k=$((k+1))
    $N $B/tools/load/circuitcast-load --port $bp --viewers $VIEWERS --rate 1 --duration 60 > $W/baseline-load-$k.txt & pids="$pids $!"
  done
  wait $pids; END=$(date +%s.%N); cat $W/baseline-load-*.txt; echo "baseline: $(window $W/baseline-cpu.txt $END)"
  kill $bpids
fi
kill $R; wait $R; kill $SIM; wait $SIM
