#!/usr/bin/env bash
# The demo's sequence (tools/lib/demo-session.sh, as tools/demo.sh runs it)
# against a built tree, headless and on free ports, so that it runs beside
# other tests:
#
#   demo_test.sh console BUILD-DIR
#       the console client prints every driver of the race and no ERROR line
#   demo_test.sh viewer BUILD-DIR CHECK-PROGRAM
#       on a virtual screen of its own: the viewer program, started as the
#       demo starts it, completes its handshake and logs no ERROR line; the
#       check program (tests/demo/DemoViewerCheck.cpp) opens the viewer's main
#       frame with the same command line and finds "Connected" in the status
#       bar and every driver in the standings
#
# The drivers expected are those the relay's page API lists. Every wait has a
# deadline; everything started is ended on exit.
set -euo pipefail
mode=${1:?usage: demo_test.sh console|viewer BUILD-DIR [CHECK-PROGRAM]}
build=$(cd "${2:?the build folder}" && pwd)
check=${3:-}
root=$(cd "$(dirname "$0")/../.." && pwd)

say() { echo "demo test: $*"; }
fail() {
  say "FAILED: $*"
  for file in simhost.out relay/relay.out console.out viewer.out viewer/Circuitcast.log; do
    [ -s "$run/$file" ] && { echo "--- $file"; tail -n 40 "$run/$file"; }
  done
  exit 1
}
# shellcheck source=tools/lib/demo-session.sh
source "$root/tools/lib/demo-session.sh"
# shellcheck source=tools/lib/standin.sh
source "$root/tools/lib/standin.sh"  # start_xvfb
# shellcheck source=tools/lib/cleanup.sh
source "$root/tools/lib/cleanup.sh"

run=$(mktemp -d)
work=$run  # start_xvfb's scratch folder
pids=()
stop_on_exit "$run"

free_port() { python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'; }

# The plug-in on a free port (the next ones are tried if it is taken
# meanwhile); the stand-in ends by itself should this script be killed outright.
demo_start_standin "$(free_port)" --duration 600 || fail "the stand-in did not start"
demo_start_relay 0 0 || fail "the relay did not start"
say "stand-in on port $standin_port, relay on ports $relay_port and $relay_http"

# The drivers once the relay has the whole field with names.
drivers=$run/drivers.txt
relay_knows_drivers() {
  python3 - "$relay_http" "$demo_cars" > "$drivers" << 'EOF'
import json, sys, urllib.request
try:
    with urllib.request.urlopen("http://127.0.0.1:%s/api/session" % sys.argv[1], timeout=5) as reply:
        session = json.load(reply)
except (OSError, ValueError):
    sys.exit(1)
names = [car["name"] for car in session.get("cars", []) if car.get("name")]
if len(names) != int(sys.argv[2]):
    sys.exit(1)
print("\n".join(names))
EOF
}
demo_wait 60 relay_knows_drivers || fail "the relay's page API never listed $demo_cars named cars"

case "$mode" in
  console)
    "${console_command[@]}" > "$run/console.out" 2>&1 &
    console=$!
    pids+=("$console")
    shows_drivers() {
      kill -0 "$console" 2> /dev/null || return 0
      local name
      while IFS= read -r name; do grep -qsF -- "$name" "$run/console.out" || return 1; done < "$drivers"
    }
    demo_wait 60 shows_drivers || fail "the console client did not print every driver within 60 s"
    kill -0 "$console" 2> /dev/null || fail "the console client ended by itself"
    kill -TERM "$console"
    status=0
    wait "$console" || status=$?
    [ "$status" -eq 0 ] || fail "the console client ended with status $status when asked to stop"
    while IFS= read -r name; do
      grep -qF -- "$name" "$run/console.out" || fail "the console client did not print the driver '$name'"
    done < "$drivers"
    if grep -n "ERROR" "$run/console.out"; then fail "the console client printed an ERROR line"; fi
    ;;
  viewer)
    [ -x "$check" ] || fail "no check program '$check'"
    start_xvfb || fail "no virtual screen"
    (cd "$viewer_dir" && exec "${viewer_command[@]}") > "$run/viewer.out" 2>&1 &
    viewer=$!
    pids+=("$viewer")
    handshake() {
      kill -0 "$viewer" 2> /dev/null || return 0
      grep -qs -e "Handshake complete" -e "ERROR" "$run/viewer/Circuitcast.log"
    }
    demo_wait 60 handshake || fail "the viewer did not complete its handshake within 60 s"
    kill -0 "$viewer" 2> /dev/null || fail "the viewer ended by itself"
    grep -qs "Handshake complete" "$run/viewer/Circuitcast.log" || fail "the viewer's handshake failed"
    CIRCUITCAST_DEMO_VIEWER_ARGS="${viewer_command[*]:1}" CIRCUITCAST_DEMO_DRIVERS=$drivers \
      timeout -k 5 100 "$check" || fail "the viewer's main frame did not show the race"
    kill -0 "$viewer" 2> /dev/null || fail "the viewer ended by itself"
    # Its own messages, message boxes' included, go to its log; the toolkit's
    # chatter on standard error is no concern here.
    if grep -n "ERROR" "$run/viewer/Circuitcast.log"; then
      fail "the viewer logged an ERROR line"
    fi
    ;;
  *) fail "unknown mode '$mode'" ;;
esac
say "passed ($mode)"
