#!/usr/bin/env bash
# The Windows relay under wine64 beside the Linux relay, in one run: both follow
# one 40-car stand-in race, and each in turn carries VIEWERS binary viewers
# (circuitcast-load, UpdateData once a second) and CLIENTS push clients
# (circuitcast-pushload) for SECONDS. Prints what each tool measured and each
# relay's CPU over the same time; the Windows relay's includes wineserver's.
#
#   BUILD=build APPS=build-win64-apps bash tools/windows-relay-load.sh [VIEWERS] [CLIENTS] [SECONDS]
#
# BUILD: a Linux build with the relay, the stand-in, its plug-in and the load
# tools; APPS: the Windows build (tools/build-windows.sh) with the relay exe.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
B=$(realpath "${BUILD:-$root/build}")
A=$(realpath "${APPS:-$root/build-win64-apps}")
viewers=${1:-1000}
clients=${2:-1000}
seconds=${3:-60}
W=/tmp/cc-windows-load
wine=$(command -v wine64 || echo /usr/lib/wine/wine64)
export WINEPREFIX=${WINEPREFIX:-$root/build-win64/wineprefix} WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
[ -f "$WINEPREFIX/system.reg" ] || { echo "no wine prefix at $WINEPREFIX (run tools/build-windows.sh)" >&2; exit 1; }

pids=()
cleanup() { for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; wait 2>/dev/null || true; }
trap cleanup EXIT
rm -rf "$W" && mkdir -p "$W/linux" "$W/windows"
printf '[GENERAL]\nPort=0\nMaxConnections=8\n' > "$W/CircuitcastPlugin.ini"
"$B/tools/trackgen/circuitcast-trackgen" --out "$W" > /dev/null
"$B/simhost/circuitcast-simhost" --plugin "$B/plugin/CircuitcastPlugin.so" --dir "$W" --cars 40 --session 7 \
  --laps 200 --quiet > "$W/simhost.out" 2>&1 & pids+=($!)
port=""
until [ -n "$port" ]; do
  sleep 0.2
  port=$(sed -n 's/.*Plug-in serving on port \([0-9]*\).*/\1/p' "$W"/CircuitcastPlugin_*.log "$W/simhost.out" 2>/dev/null | head -n 1)
  [ -n "$port" ] || port=$(ls "$W" | sed -n 's/^CircuitcastPlugin_\([0-9]*\)\.log$/\1/p' | head -n 1)
done
common=(--upstream "127.0.0.1:$port" --port 0 --http 0 --bind 127.0.0.1 --no-record)
"$B/relay/circuitcast-relay" "${common[@]}" --log "$W/linux/relay.log" > "$W/linux/relay.out" 2>&1 & pids+=($!)
linux_pid=$!
cp "$A/relay/circuitcast-relay.exe" "$W/windows/"
(cd "$W/windows" && exec "$wine" ./circuitcast-relay.exe "${common[@]}" > relay.out 2>&1) & pids+=($!)
windows_pid=$!

ports() {  # log -> "BINARY HTTP" once the relay follows its upstream
  until grep -qs "Handshake complete" "$1"; do sleep 0.2; done
  sed -n 's/.*Serving viewers on port \([0-9]*\) and the web page on port \([0-9]*\).*/\1 \2/p' "$1" | head -n 1
}
read -r linux_port linux_http < <(ports "$W/linux/relay.log")
read -r windows_port windows_http < <(ports "$W/windows/circuitcast-relay.log")
wineserver_pid=$(pgrep -n wineserver || true)
sleep 3

cpu_ticks() { local t=0 p; for p in "$@"; do t=$((t + $(awk '{print $14 + $15}' "/proc/$p/stat"))); done; echo $t; }
load() {  # name binary-port http-port pids...
  local name=$1 bport=$2 hport=$3
  shift 3
  local before after started ended
  before=$(cpu_ticks "$@"); started=$(date +%s.%N)
  "$B/tools/load/circuitcast-load" --port "$bport" --viewers "$viewers" --rate 1 --duration "$seconds" \
    > "$W/$name-load.txt" 2>&1 &
  local l=$!
  "$B/tools/pushload/circuitcast-pushload" --server "127.0.0.1:$hport" --clients "$clients" \
    --duration "$seconds" --pid "$1" > "$W/$name-push.txt" 2>&1 || true
  wait $l || true
  after=$(cpu_ticks "$@"); ended=$(date +%s.%N)
  echo "== $name relay: $viewers binary viewers and $clients push clients for $seconds s"
  cat "$W/$name-load.txt" "$W/$name-push.txt"
  python3 -c "import sys; t=(int(sys.argv[2])-int(sys.argv[1]))/int(sys.argv[5]); w=float(sys.argv[4])-float(sys.argv[3]);
print(f'relay CPU (with its helpers): {t:.2f} s over {w:.1f} s = {100*t/w:.1f} % of one core')" \
    "$before" "$after" "$started" "$ended" "$(getconf CLK_TCK)"
}
load linux "$linux_port" "$linux_http" "$linux_pid"
windows_relay=$(pgrep -n -f 'circuitcast-relay.exe' || echo "$windows_pid")
load windows "$windows_port" "$windows_http" "$windows_relay" ${wineserver_pid:+"$wineserver_pid"}
