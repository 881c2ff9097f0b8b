# shellcheck shell=bash
# The demo's sequence, shared by tools/demo.sh and its test (tests/demo): the
# simulator stand-in with the plug-in driving a 20-car race on a generated
# track, the headless relay following it, and the viewer or the console client
# following the race through the relay. The plug-in serves one connection by
# default, the relay's, so every client of the demo goes through the relay.
#
# Source it; the caller sets
#   build  the build folder, an absolute path
#   run    the run folder: the stand-in's working folder (track files, the
#          plug-in's settings and log, simhost.out), with relay/ and viewer/
#   pids   an array of process ids that the caller's clean-up ends, last first
# and defines `say`. Every wait polls against a deadline.

# demo_wait SECONDS CONDITION...: runs CONDITION every 0.1 s until it holds or
# SECONDS have passed; fails in the second case.
demo_wait() {
  local deadline=$((SECONDS + $1))
  shift
  until "$@"; do
    [ "$SECONDS" -lt "$deadline" ] || return 1
    sleep 0.1
  done
}

# demo_ports_free PORT...: says which of the given ports another program holds
# (0, a free one, never is) and fails then; checked before the long build, the
# relay says so again if one is taken meanwhile.
demo_ports_free() {
  local port busy
  for port in "$@"; do
    if ! [[ "$port" =~ ^[0-9]{1,5}$ ]] || [ "$port" -gt 65535 ]; then
      say "'$port' is not a port number"
      return 1
    fi
  done
  command -v python3 > /dev/null || return 0
  # Bound as the relay binds (every interface, address reuse on), so a port
  # only lingering after an earlier run does not count as taken.
  busy=$(python3 - "$@" << 'EOF'
import socket, sys
for port in sys.argv[1:]:
    if int(port) == 0:
        continue
    s = socket.socket()
    s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    try:
        s.bind(("0.0.0.0", int(port)))
    except OSError:
        print(port)
    finally:
        s.close()
EOF
  )
  [ -z "$busy" ] && return 0
  say "port(s) ${busy//$'\n'/ } already in use by another program (a relay, or a demo still running?)"
  return 1
}

# The race the stand-in drives: three classes, with its scripted formation
# lap, yellows, rain, a penalty and a retirement.
demo_cars=20

# demo_start_standin [PLUGIN-PORT [STAND-IN-OPTION...]]: the stand-in with the
# plug-in, on the plug-in's own default port unless one is given (an empty one
# is not). Sets `standin_port` to the port the plug-in bound.
demo_start_standin() {
  mkdir -p "$run"
  "$build/tools/trackgen/circuitcast-trackgen" --out "$run" > "$run/trackgen.out" 2>&1 ||
    { say "could not generate the track:"; cat "$run/trackgen.out"; return 1; }
  [ -z "${1:-}" ] || printf '[GENERAL]\nPort=%d\n' "$1" > "$run/CircuitcastPlugin.ini"
  shift || true
  "$build/simhost/circuitcast-simhost" --dir "$run" --cars "$demo_cars" --session 7 --laps 30 --classes 3 "$@" \
    > "$run/simhost.out" 2>&1 &
  local pid=$!
  pids+=("$pid")
  standin_port=""
  _demo_standin_serving() {
    standin_port=$(sed -n 's/^Plug-in serving on port \([0-9]*\).*/\1/p' "$run/simhost.out" 2> /dev/null | head -n 1)
    [ -n "$standin_port" ] || ! kill -0 "$pid" 2> /dev/null
  }
  if ! demo_wait 30 _demo_standin_serving || [ -z "$standin_port" ]; then
    say "the stand-in did not start its server:"
    cat "$run/simhost.out"
    return 1
  fi
}

# demo_start_relay VIEWER-PORT HTTP-PORT: the relay following the stand-in,
# serving viewers and the page on the given ports (0 picks free ones). Sets
# `relay_port` and `relay_http` to the ports it listens on, and the clients'
# command lines (arrays, so that a caller can also start them in the
# background and end them by their process id):
#   console_command  the console client following the race once a second
#   viewer_command   the viewer, to run in `viewer_dir` (its settings and log)
demo_start_relay() {
  mkdir -p "$run/relay"
  "$build/relay/circuitcast-relay" --upstream "127.0.0.1:$standin_port" --port "$1" --http "$2" \
    --log "$run/relay/circuitcast-relay.log" > "$run/relay/relay.out" 2>&1 &
  local pid=$!
  pids+=("$pid")
  local serving=""
  _demo_relay_serving() {
    serving=$(sed -n 's/^Serving viewers on port \([0-9]*\) and the web page on port \([0-9]*\)\..*/\1 \2/p' \
      "$run/relay/relay.out" 2> /dev/null | head -n 1)
    [ -n "$serving" ] || ! kill -0 "$pid" 2> /dev/null
  }
  if ! demo_wait 30 _demo_relay_serving || [ -z "$serving" ]; then
    say "the relay did not start:"
    cat "$run/relay/relay.out"
    return 1
  fi
  relay_port=${serving% *}
  relay_http=${serving#* }
  console_command=("$build/tools/cli/circuitcast-cli" --watch "127.0.0.1:$relay_port")
  viewer_command=("$build/viewer/app/Circuitcast" -connect -server "localhost:$relay_port")
  viewer_dir=$run/viewer
  mkdir -p "$viewer_dir"
}
