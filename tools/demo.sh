#!/usr/bin/env bash
# Sets up, builds, and runs the system: the simulator stand-in with the plug-in
# on a generated track, the headless relay following it (live timing in the
# browser at http://localhost:8080/, binary viewers on port 34400), and the
# viewer connected to the plug-in. Without a display the console client shows
# the session instead.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/setup.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release > /dev/null
ninja -C build
# The plug-in for the simulator itself: build-win32/plugin/CircuitcastPlugin.dll.
bash tools/build-windows.sh --linux-build build --no-wine

run=demo-run
mkdir -p "$run/viewer"
# A road course in the simulator's own file formats, with a Config.ini.
./build/tools/trackgen/circuitcast-trackgen --out "$run" > /dev/null

./build/simhost/circuitcast-simhost --dir "$run" --cars 20 --session 7 --laps 30 > "$run/simhost.out" 2>&1 &
simhost=$!
trap 'kill "$simhost" 2>/dev/null; wait "$simhost" 2>/dev/null || true' EXIT

port=""
for _ in $(seq 1 100); do
  port=$(sed -n 's/^Plug-in serving on port \([0-9]*\).*/\1/p' "$run/simhost.out" | head -n 1)
  [ -n "$port" ] && break
  kill -0 "$simhost" 2>/dev/null || { cat "$run/simhost.out"; exit 1; }
  sleep 0.1
done
[ -n "$port" ] || { echo "demo: the stand-in did not start its server"; cat "$run/simhost.out"; exit 1; }
echo "demo: 20-car race on port $port (stand-in log: $run/simhost.out)"

# The relay: the page for browsers on 8080, further viewers on 34400.
mkdir -p "$run/relay"
./build/relay/circuitcast-relay --upstream "127.0.0.1:$port" --port 34400 --http 8080 \
    --log "$run/relay/circuitcast-relay.log" > "$run/relay/relay.out" 2>&1 &
relay=$!
trap 'kill "$relay" "$simhost" 2>/dev/null; wait "$relay" "$simhost" 2>/dev/null || true' EXIT
served=""
for _ in $(seq 1 100); do
  served=$(grep -s "Serving viewers on port" "$run/relay/relay.out" || true)
  [ -n "$served" ] && break
  kill -0 "$relay" 2>/dev/null || break
  sleep 0.1
done
if [ -n "$served" ]; then
  echo "demo: live timing in the browser at http://localhost:8080/ (relay log: $run/relay/circuitcast-relay.log)"
  echo "demo: further viewers can connect to the relay at localhost:34400"
else
  echo "demo: the relay did not start (ports 34400 and 8080 free?):"
  cat "$run/relay/relay.out"
fi

if [ -n "${DISPLAY:-}" ]; then
  (cd "$run/viewer" && ../../build/viewer/app/Circuitcast -connect -server "localhost:$port")
else
  echo "demo: no display; the console client shows the session (Ctrl-C ends it)"
  ./build/tools/cli/circuitcast-cli --watch "127.0.0.1:$port"
fi
