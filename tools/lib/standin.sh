# Shell functions for the scripts that run the stand-in and the viewer by hand
# (tools/screenshot.sh, tools/viewer-cpu.sh). Source it; the caller sets
# `build` (the build folder), `work` (a scratch folder), `pids` (an array that
# tools/lib/cleanup.sh's stop_on_exit empties) and a `say` function.

# start_standin TRACK CARS SIMHOST-OPTIONS...: the stand-in with the plug-in on
# a generated track in $work/sim, the simulator's working folder (track files,
# the plug-in's settings and its log). Sets `port` to the port the plug-in bound.
# `standin_max_connections`, when set, is the plug-in's MaxConnections.
start_standin() {
  local track=$1 cars=$2
  shift 2
  mkdir -p "$work/sim"
  "$build/tools/trackgen/circuitcast-trackgen" --out "$work/sim" --name "$track" --lf > /dev/null
  port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
  printf '[GENERAL]\nPort=%d\n' "$port" > "$work/sim/CircuitcastPlugin.ini"
  # More than the plug-in's default number of viewers when the caller asks.
  if [ -n "${standin_max_connections:-}" ]; then
    printf 'MaxConnections=%d\n' "$standin_max_connections" >> "$work/sim/CircuitcastPlugin.ini"
  fi
  "$build/simhost/circuitcast-simhost" --dir "$work/sim" --track "$track" --cars "$cars" --session 7 --quiet "$@" &
  pids+=($!)
  # The plug-in names its log after the port it bound (the next free one if
  # ours was taken meanwhile).
  local log=""
  for _ in $(seq 100); do
    log=$(ls "$work/sim"/CircuitcastPlugin_*.log 2> /dev/null | head -n 1 || true)
    [ -n "$log" ] && grep -q "Bound to port" "$log" && break
    sleep 0.1
  done
  [ -n "$log" ] || { say "the plug-in did not start"; return 1; }
  port=$(basename "$log" .log)
  port=${port##*_}
}

# start_xvfb: a virtual 1280x800 screen of its own (Xvfb picks a free display
# number); exports DISPLAY.
start_xvfb() {
  exec 3> "$work/display"
  Xvfb -displayfd 3 -screen 0 1280x800x24 -nolisten tcp > "$work/xvfb.log" 2>&1 &
  pids+=($!)
  exec 3>&-
  for _ in $(seq 100); do
    [ -s "$work/display" ] && break
    sleep 0.1
  done
  [ -s "$work/display" ] || { say "Xvfb did not start"; cat "$work/xvfb.log"; return 1; }
  export DISPLAY=":$(head -n 1 "$work/display")"
}
