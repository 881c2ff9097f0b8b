#!/usr/bin/env bash
# Sets up, builds, and runs the system: the simulator stand-in with the plug-in
# on a generated track, the headless relay following it (live timing in the
# browser at http://localhost:8080/, binary viewers on port 34400), and the
# viewer connected to the relay. Without a display the console client shows
# the session instead. The plug-in serves one connection by default, which the
# relay takes: every other client connects through the relay.
#
# Environment: CIRCUITCAST_DEMO_PORT (default 34400) and
# CIRCUITCAST_DEMO_HTTP_PORT (default 8080), the relay's ports for viewers and
# for the page; 0 picks a free one.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
viewer_port=${CIRCUITCAST_DEMO_PORT:-34400}
http_port=${CIRCUITCAST_DEMO_HTTP_PORT:-8080}

say() { echo "demo: $*"; }
busy_ports() {
  say "stop that program, or run the demo on other ports, e.g."
  say "  CIRCUITCAST_DEMO_PORT=0 CIRCUITCAST_DEMO_HTTP_PORT=0 bash tools/demo.sh   (0 picks free ones)"
}
# shellcheck source=tools/lib/demo-session.sh
source tools/lib/demo-session.sh
# shellcheck source=tools/lib/cleanup.sh
source tools/lib/cleanup.sh

bash tools/setup.sh
# Before the build, which takes minutes: a taken port would only show after it.
demo_ports_free "$viewer_port" "$http_port" || { busy_ports; exit 1; }
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release > /dev/null
ninja -C build
# The plug-in for the simulator itself: build-win32/plugin/CircuitcastPlugin.dll.
bash tools/build-windows.sh --linux-build build --no-wine

build=$root/build
run=$root/demo-run
pids=()
stop_on_exit

# A road course in the simulator's own file formats, with a Config.ini, and the
# stand-in running a race on it.
demo_start_standin || exit 1
say "20-car race in three classes, the plug-in on port $standin_port (stand-in log: demo-run/simhost.out)"

# The relay: the page for browsers, the viewers' port.
if ! demo_start_relay "$viewer_port" "$http_port"; then
  grep -q "busy" "$run/relay/relay.out" && busy_ports
  exit 1
fi
say "live timing in the browser at http://localhost:$relay_http/ (relay log: demo-run/relay/circuitcast-relay.log)"
say "viewers connect to the relay at localhost:$relay_port"

if [ -n "${DISPLAY:-}" ]; then
  say "the viewer shows the session (viewer log: demo-run/viewer/Circuitcast.log)"
  (cd "$viewer_dir" && "${viewer_command[@]}")
else
  say "no display; the console client shows the session (Ctrl-C ends it)"
  "${console_command[@]}"
fi
