#!/usr/bin/env bash
# Faults and long runs against the built programs; prints the figures quoted
# in docs/RELIABILITY.md.
#
#   kill     the stand-in SIGKILLed while the viewer, a relay and two console
#            clients (one on the stand-in, one on the relay) are connected; the
#            stand-in started again; the relay and the console client connect
#            again when asked; plus the viewer's and relay's own tests of it
#   hostile  circuitcast-hostile against the plug-in and against a relay
#   cycles   the plug-in stopped with 50 viewers connected and 100 load/start/
#            stop/unload cycles in one process, under valgrind
#   soak     the stand-in with 40 cars, a relay and 100 viewers through the
#            load tool for MINUTES, memory of every process sampled each minute
#
#   tools/faults.sh [--build DIR] [--no-build] [--soak MINUTES] [STEP...]
#
# Default steps: kill hostile cycles, and soak when --soak is given. DIR is a
# Release build with the tests (default build-ci/release, configured when
# missing). Work files go to DIR/faults/. Exits non-zero when a step fails.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

build=build-ci/release
soak=0
make=yes
steps=()
while [ $# -gt 0 ]; do
  case $1 in
    --build) build=$2; shift 2 ;;
    --soak) soak=$2; shift 2 ;;
    --no-build) make=no; shift ;;
    -h | --help) sed -n '2,22p' "$0"; exit 0 ;;
    kill | hostile | cycles | soak) steps+=("$1"); shift ;;
    *) echo "faults: unknown argument $1" >&2; exit 2 ;;
  esac
done
if [ ${#steps[@]} -eq 0 ]; then
  steps=(kill hostile cycles)
  [ "$soak" != 0 ] && steps+=(soak)
fi
[ "$soak" != 0 ] || soak=30

# The viewer and the relay need an X server: one virtual screen for the run.
if [ -z "${DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" bash "$0" --build "$build" --soak "$soak" \
    $([ $make = no ] && echo --no-build) "${steps[@]}"
fi

build=$(cd "$build" 2>/dev/null && pwd || echo "$root/$build")
if [ $make = yes ] && [ ! -f "$build/build.ninja" ]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCIRCUITCAST_WERROR=ON \
    -DCIRCUITCAST_BUILD_BENCH=OFF > /dev/null
fi
# Everything: the programs, the relay host and the tests this script runs.
[ $make = no ] || ninja -C "$build" > /dev/null

simhost=$build/simhost/circuitcast-simhost
trackgen=$build/tools/trackgen/circuitcast-trackgen
cli=$build/tools/cli/circuitcast-cli
load=$build/tools/load/circuitcast-load
hostile=$build/tools/hostile/circuitcast-hostile
viewer=$build/viewer/app/Circuitcast
relayhost=$build/tests/viewer/relay/relay_load_host

work=$build/faults
mkdir -p "$work"

children=()
cleanup() {
  for pid in "${children[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
}
trap cleanup EXIT

failures=0
say() { echo "faults: $*"; }
check() {  # description, command...
  local what=$1
  shift
  if "$@"; then
    echo "  ok      $what"
  else
    echo "  FAILED  $what"
    failures=$((failures + 1))
  fi
}

# Waits up to $1 seconds for the command after it to succeed.
wait_for() {
  local seconds=$1
  shift
  local deadline=$((SECONDS + seconds))
  until "$@"; do
    [ $SECONDS -lt $deadline ] || return 1
    sleep 0.1
  done
}

alive() { kill -0 "$1" 2>/dev/null; }
rss_kb() { awk '/^VmRSS:/ {print $2}' "/proc/$1/status" 2>/dev/null || echo 0; }
now_ms() { date +%s%3N; }
count_in() { grep -c -F -- "$2" "$1" 2>/dev/null || true; }

# A port nobody listens on, from a range the system does not hand out itself.
free_port() {
  local p
  for _ in $(seq 1 200); do
    p=$((20000 + RANDOM % 12000))
    if ! (exec 3<> "/dev/tcp/127.0.0.1/$p") 2>/dev/null; then
      echo "$p"
      return 0
    fi
  done
  return 1
}

# start_standin NAME CARS [PORT]: sets standin_pid and standin_port.
start_standin() {
  local dir=$work/$1 cars=$2 port=${3:-0}
  mkdir -p "$dir"
  [ -d "$dir/GameData" ] || "$trackgen" --out "$dir" > /dev/null
  printf '[GENERAL]\nPort=%s\nMaxConnections=250\n' "$port" > "$dir/CircuitcastPlugin.ini"
  "$simhost" --dir "$dir" --cars "$cars" --session 7 --laps 1000 > "$dir/simhost.out" 2>&1 &
  standin_pid=$!
  children+=("$standin_pid")
  standin_port=""
  for _ in $(seq 1 100); do
    standin_port=$(sed -n 's/^Plug-in serving on port \([0-9]*\).*/\1/p' "$dir/simhost.out" | head -n 1)
    [ -n "$standin_port" ] && return 0
    alive "$standin_pid" || break
    sleep 0.1
  done
  say "the stand-in did not start:"
  cat "$dir/simhost.out"
  return 1
}

# start_relay NAME UPSTREAM_PORT: a viewer in relay mode; sets relay_pid and relay_port.
start_relay() {
  local dir=$work/$1 upstream=$2
  mkdir -p "$dir"
  for _ in 1 2 3; do
    relay_port=$(free_port)
    "$relayhost" --server "127.0.0.1:$upstream" --port "$relay_port" --limit 250 --dir "$dir" > "$dir/relay.out" 2>&1 &
    relay_pid=$!
    for _ in $(seq 1 100); do
      grep -q "^Relay serving on port" "$dir/relay.out" && { children+=("$relay_pid"); return 0; }
      alive "$relay_pid" || break
      sleep 0.1
    done
    kill "$relay_pid" 2>/dev/null || true
    wait "$relay_pid" 2>/dev/null || true
  done
  say "the relay did not start:"
  cat "$dir/relay.out"
  return 1
}

# The "time X s" of the newest table a console client printed.
last_time() { sed -n 's/.*  time \([0-9.]*\) s of.*/\1/p' "$1" | tail -n 1; }
last_vehicles() { sed -n 's/^\([0-9]*\) vehicles$/\1/p' "$1" | tail -n 1; }

# -----------------------------------------------------------------------------
# clear NAME...: removes the work files of one step (another run's other steps may be using theirs).
clear() { for name in "$@"; do rm -rf "${work:?}/$name"; done; }

step_kill() {
  clear kill kill-relay kill-viewer cli-standin.out cli-standin.err cli-relay.out cli-relay.err cli-again.out kill-tests.out
  say "== kill: the stand-in SIGKILLed under the viewer, a relay and two console clients"
  start_standin kill 20 || return 1
  local port=$standin_port
  start_relay kill-relay "$port" || return 1
  local relay=$relay_pid rport=$relay_port
  mkdir -p "$work/kill-viewer"
  (cd "$work/kill-viewer" && exec "$viewer" -connect -server "127.0.0.1:$port" > viewer.out 2>&1) &
  local view=$!
  children+=("$view")
  "$cli" --watch --no-trackstrip "127.0.0.1:$port" > "$work/cli-standin.out" 2> "$work/cli-standin.err" &
  local cli_standin=$!
  children+=("$cli_standin")
  "$cli" --watch --no-trackstrip "127.0.0.1:$rport" > "$work/cli-relay.out" 2> "$work/cli-relay.err" &
  local cli_relay=$!
  children+=("$cli_relay")

  local vlog=$work/kill-viewer/Circuitcast.log rlog=$work/kill-relay/Circuitcast.log
  check "the viewer, the relay and both console clients are served" wait_for 20 bash -c \
    "grep -q 'Handshake complete' '$vlog' '$rlog' 2>/dev/null && grep -q 'Handshake complete' '$rlog' &&
     [ \$(grep -c '^20 vehicles' '$work/cli-standin.out') -ge 2 ] &&
     [ \$(grep -c '^20 vehicles' '$work/cli-relay.out') -ge 2 ]"
  sleep 2

  local killed_at
  killed_at=$(now_ms)
  kill -KILL "$standin_pid"
  wait "$standin_pid" 2>/dev/null || true
  local status=0
  wait_for 10 bash -c "! kill -0 $cli_standin 2>/dev/null" || true
  wait "$cli_standin" 2>/dev/null || status=$?
  local cli_ms=$(($(now_ms) - killed_at))
  check "console client on the stand-in noticed within ${cli_ms} ms, exit status $status (2: connection closed): $(tail -n 1 "$work/cli-standin.err")" \
    test "$status" = 2
  check "console client on the stand-in kept its last table ($(last_vehicles "$work/cli-standin.out") vehicles at $(last_time "$work/cli-standin.out") s)" \
    test "$(last_vehicles "$work/cli-standin.out")" = 20
  wait_for 10 grep -q "Connection to the server lost" "$vlog" || true
  wait_for 10 grep -q "Connection to the server lost" "$rlog" || true
  local notice_ms=$(($(now_ms) - killed_at))
  check "viewer noticed and said so (within ${notice_ms} ms): $(grep -m1 'lost' "$vlog" 2>/dev/null)" \
    grep -q "Connection to the server lost" "$vlog"
  check "relay's viewer noticed and said so" grep -q "Connection to the server lost" "$rlog"
  local before after frozen
  before=$(grep -c '^20 vehicles' "$work/cli-relay.out")
  frozen=$(last_time "$work/cli-relay.out")
  sleep 3
  after=$(grep -c '^20 vehicles' "$work/cli-relay.out")
  check "relay kept answering from its last data: $((after - before)) more polls of 20 vehicles at $(last_time "$work/cli-relay.out") s" \
    test "$after" -gt "$before" -a "$(last_time "$work/cli-relay.out")" = "$frozen"
  check "viewer and relay still running" bash -c "kill -0 $view && kill -0 $relay"

  # The simulator comes back on the same port.
  start_standin kill 20 "$port" || return 1
  check "stand-in started again on port $port" test "$standin_port" = "$port"
  local asked_at
  asked_at=$(now_ms)
  kill -USR1 "$relay"  # the relay host's stand-in for File > Connect immediately
  check "relay connected again when asked" wait_for 15 bash -c "[ \$(grep -c 'Handshake complete' '$rlog') -ge 2 ]"
  local reconnect_ms=$(($(now_ms) - asked_at))
  wait_for 10 bash -c "t=\$(sed -n 's/.*  time \([0-9.]*\) s of.*/\1/p' '$work/cli-relay.out' | tail -n 1); [ \"\$t\" != '$frozen' ]" || true
  check "relay's console client sees the new session through the relay (time $(last_time "$work/cli-relay.out") s, was $frozen s)" \
    test "$(last_time "$work/cli-relay.out")" != "$frozen"
  status=0
  "$cli" --no-trackstrip "127.0.0.1:$port" > "$work/cli-again.out" 2>&1 || status=$?
  check "console client asked again: exit status $status, $(last_vehicles "$work/cli-again.out") vehicles" test "$status" = 0
  check "viewer and relay still running after the restart" bash -c "kill -0 $view && kill -0 $relay"
  say "kill: relay reconnected ${reconnect_ms} ms after it was asked"
  kill "$cli_relay" "$view" "$relay" "$standin_pid" 2>/dev/null || true
  wait "$cli_relay" "$view" "$relay" "$standin_pid" 2>/dev/null || true

  # The viewer's own reconnection is asked through its menu, in its tests.
  check "viewer's and relay's tests of a killed stand-in" bash -c \
    "cd '$build' && ctest -R 'LostServer|KilledServer|LosesItsServer' --output-on-failure > '$work/kill-tests.out' 2>&1"
  grep -E "tests passed|Test +#" "$work/kill-tests.out" | sed 's/^/    /'
}

# -----------------------------------------------------------------------------
step_hostile() {
  clear hostile hostile-relay hostile-plugin.out hostile-relay.out
  say "== hostile: a misbehaving client against the plug-in, then against a relay"
  start_standin hostile 20 || return 1
  local port=$standin_port
  check "against the plug-in (log CircuitcastPlugin_$port.log)" bash -c \
    "'$hostile' --log '$work/hostile/CircuitcastPlugin_$port.log' 127.0.0.1:$port > '$work/hostile-plugin.out' 2>&1"
  sed 's/^/    /' "$work/hostile-plugin.out"
  check "the plug-in's log names every refusal" bash -c \
    "[ \$(grep -c 'Received message(s) with wrong length' '$work/hostile/CircuitcastPlugin_$port.log') -ge 6 ]"
  start_relay hostile-relay "$port" || return 1
  check "against the relay (log Circuitcast.log)" bash -c \
    "'$hostile' --log '$work/hostile-relay/Circuitcast.log' 127.0.0.1:$relay_port > '$work/hostile-relay.out' 2>&1"
  sed 's/^/    /' "$work/hostile-relay.out"
  check "the relay's log names every refusal" bash -c \
    "[ \$(grep -c -e 'Error while reading server packet header' -e 'too long' '$work/hostile-relay/Circuitcast.log') -ge 6 ]"
  kill "$relay_pid" "$standin_pid" 2>/dev/null || true
  wait "$relay_pid" "$standin_pid" 2>/dev/null || true
}

# -----------------------------------------------------------------------------
step_cycles() {
  clear cycles.out cycles-plain.out
  say "== cycles: plug-in stop with 50 viewers, 100 load/start/stop/unload cycles, under valgrind"
  local tests=$build/tests/plugin/plugin_lifecycle_tests
  if ! command -v valgrind > /dev/null; then
    say "valgrind is not installed (tools/setup.sh installs it)"
    failures=$((failures + 1))
    return
  fi
  # Plain first, for the memory figures a user's process would see.
  check "plain run: stop with 50 viewers and 100 cycles, threads and descriptors back where they were" bash -c \
    "'$tests' > '$work/cycles-plain.out' 2>&1"
  grep -E '^\[       OK \]|VmRSS|FAILED' "$work/cycles-plain.out" | sed 's/^/    /'
  check "valgrind: no error, nothing definitely lost" bash -c \
    "valgrind --leak-check=full --errors-for-leak-kinds=definite --error-exitcode=1 '$tests' > '$work/cycles.out' 2>&1"
  grep -E "definitely lost|indirectly lost|ERROR SUMMARY|All heap blocks|PASSED|FAILED" "$work/cycles.out" |
    sed 's/^==[0-9]*== */    /; s/^\[/    [/'
}

# -----------------------------------------------------------------------------
step_soak() {
  clear soak soak-relay soak-memory.csv soak-memory.txt soak-load.out
  say "== soak: $soak minutes, stand-in with 40 cars, a relay, 100 viewers at 1 Hz through the load tool"
  start_standin soak 40 || return 1
  start_relay soak-relay "$standin_port" || return 1
  local samples=$work/soak-memory.csv
  "$load" --port "$relay_port" --viewers 100 --rate 1 --duration $((soak * 60)) > "$work/soak-load.out" 2>&1 &
  local loader=$!
  children+=("$loader")
  echo "minute,standin_kb,relay_kb,load_kb" > "$samples"
  local minute=0
  while alive "$loader"; do
    echo "$minute,$(rss_kb "$standin_pid"),$(rss_kb "$relay_pid"),$(rss_kb "$loader")" >> "$samples"
    for _ in $(seq 1 600); do
      alive "$loader" || break
      sleep 0.1
    done
    minute=$((minute + 1))
  done
  local status=0
  wait "$loader" || status=$?
  echo "$minute,$(rss_kb "$standin_pid"),$(rss_kb "$relay_pid"),0" >> "$samples"
  sed 's/^/    /' "$work/soak-load.out"
  check "load tool finished without errors (exit $status)" bash -c "grep -q 'errors 0 ' '$work/soak-load.out'"
  check "stand-in and relay still running" bash -c "kill -0 $standin_pid && kill -0 $relay_pid"
  kill "$relay_pid" "$standin_pid" 2>/dev/null || true
  wait "$relay_pid" "$standin_pid" 2>/dev/null || true
  # Flat: within 2 % and 1 MB of the figure after warm-up. The viewer keeps
  # every sample of a session by design (about 2 kB a second with 40 cars); the
  # relay host says how much that was at the end, and the part of it stored
  # after warm-up is taken off the relay's growth.
  local history
  history=$(sed -n 's/^History: [0-9]* samples in \([0-9]*\) bytes/\1/p' "$work/soak-relay/relay.out")
  awk -F, -v history="${history:-0}" -v minutes="$minute" '
    NR == 4 { s = $2; r = $3; l = $4 }
    { es = $2; er = $3; if ($4 > 0) el = $4 }
    END {
      samples = history / 1024 * (minutes - 2) / minutes
      printf "    memory after warm-up (minute 2) -> end of minute %d, kB: stand-in %d -> %d, relay %d -> %d", minutes, s, es, r, er
      printf " (%d of it the session'"'"'s samples, kept by design), load tool %d -> %d (it keeps every round trip)\n", samples, l, el
      flat = es <= s * 1.02 + 1024 && er - samples <= r * 1.02 + 1024
      exit !flat
    }' "$samples" > "$work/soak-memory.txt" && flat=yes || flat=no
  cat "$work/soak-memory.txt"
  check "memory flat after warm-up (beyond the session's samples)" test $flat = yes
  check "no error in the relay's log" bash -c "! grep -q -i -e error -e 'could not' '$work/soak-relay/Circuitcast.log'"
}

for step in "${steps[@]}"; do
  "step_$step" || { say "step $step stopped early"; failures=$((failures + 1)); }
done
if [ "$failures" -gt 0 ]; then
  say "$failures check(s) failed; work files in $work"
  exit 1
fi
say "all checks passed"
