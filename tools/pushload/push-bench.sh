#!/bin/sh
# One push load run against a relay's web port and, in the same run, the same
# load against the baseline push server (circuitcast-pushload --serve-baseline)
# sending messages of the relay's average size; prints both lines and the
# ratio of the p99 delays and of the servers' CPU.
#
#   tools/pushload/push-bench.sh --server 127.0.0.1:8080 --pid RELAY_PID [--clients 5000] [--duration 30]
# Environment: BUILD_DIR (default build/).
set -eu
root=$(cd "$(dirname "$0")/../.." && pwd)
pushload=${BUILD_DIR:-$root/build}/tools/pushload/circuitcast-pushload
server="" pid="" clients=5000 duration=30
while [ $# -gt 0 ]; do
  case $1 in
    --server) server=$2; shift 2 ;;
    --pid) pid=$2; shift 2 ;;
    --clients) clients=$2; shift 2 ;;
    --duration) duration=$2; shift 2 ;;
    *) echo "usage: $0 --server HOST:PORT --pid PID [--clients N] [--duration S]" >&2; exit 2 ;;
  esac
done
[ -n "$server" ] && [ -n "$pid" ] || { echo "usage: $0 --server HOST:PORT --pid PID [--clients N] [--duration S]" >&2; exit 2; }

work=$(mktemp -d /tmp/circuitcast-pushbench.XXXXXX)
base_pid=""
trap '[ -n "$base_pid" ] && kill "$base_pid" 2>/dev/null; rm -rf "$work"' EXIT INT TERM

echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
"$pushload" --server "$server" --clients "$clients" --duration "$duration" --pid "$pid" --json >"$work/relay.json" || true
echo "relay:    $(cat "$work/relay.json")"
size=$(python3 -c 'import json,sys; r=json.load(open(sys.argv[1])); print(max(100, int(r["bytesPerClientPerSecond"]*r["seconds"]*r["connected"]/max(1,r["messages"]))))' "$work/relay.json")

"$pushload" --serve-baseline --message-bytes "$size" >"$work/base.out" 2>&1 &
base_pid=$!
for _ in $(seq 50); do grep -q 'on 127.0.0.1:' "$work/base.out" 2>/dev/null && break; sleep 0.1; done
port=$(sed -n 's/.*on 127.0.0.1:\([0-9]*\).*/\1/p' "$work/base.out")
"$pushload" --server "127.0.0.1:$port" --clients "$clients" --duration "$duration" --pid "$base_pid" --json >"$work/base.json" || true
echo "baseline: $(cat "$work/base.json") (messages of $size bytes)"
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
python3 - "$work/relay.json" "$work/base.json" <<'PY'
import json, sys
r, b = (json.load(open(p)) for p in sys.argv[1:3])
def ratio(a, c): return f"{a / c:.2f}" if c > 0 else "n/a"
print(f"p99 relay/baseline {ratio(r['p99Ms'], b['p99Ms'])}, p50 {ratio(r['p50Ms'], b['p50Ms'])}, "
      f"server CPU relay/baseline {ratio(r['serverCpuPercent'], b['serverCpuPercent'])}")
PY
