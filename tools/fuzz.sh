#!/bin/sh
# Builds the libFuzzer harnesses with clang under ASan+UBSan into build-fuzz/
# and runs each from its seed corpus in tests/fuzz/corpus/<harness>/.
#
#   tools/fuzz.sh                 each harness for a fixed number of inputs (short)
#   tools/fuzz.sh --long SECONDS  each harness for SECONDS seconds instead
#   tools/fuzz.sh --long SECONDS settings   only the named harnesses
#
# Inputs found new during a run go to build-fuzz/corpus/<harness>/ (the kept
# seeds are never written to). Exits non-zero when a harness crashes; the input
# that did it is left in build-fuzz/crashes/ and named on the output.
# Environment: FUZZ_RUNS (inputs per harness; default 20000, fewer for the
# harnesses that write a file per input, so all stay within about 3.5 minutes),
# FUZZ_BUILD_DIR,
# CC/CXX (default clang/clang++), FUZZ_JOBS (ninja -j, default 2).
set -eu

root=$(cd "$(dirname "$0")/.." && pwd)
build=${FUZZ_BUILD_DIR:-$root/build-fuzz}
seconds=""
if [ "${1:-}" = "--long" ]; then
  [ $# -ge 2 ] || { echo "usage: $0 [--long SECONDS] [HARNESS...]" >&2; exit 2; }
  seconds=$2
  shift 2
fi

all="plugin_batch viewer_client relay_requests settings track_files strip_chunks http_request recording_file sample_block sample_log"
harnesses=${*:-$all}

if [ ! -f "$build/build.ninja" ]; then
  cmake -S "$root" -B "$build" -G Ninja \
    -DCMAKE_C_COMPILER="${CC:-clang}" -DCMAKE_CXX_COMPILER="${CXX:-clang++}" \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_FLAGS="-fsanitize=fuzzer-no-link" -DCMAKE_CXX_FLAGS="-fsanitize=fuzzer-no-link" \
    -DCIRCUITCAST_SANITIZE=address -DCIRCUITCAST_WERROR=ON -DCIRCUITCAST_FUZZ=ON \
    -DCIRCUITCAST_BUILD_TESTS=OFF -DCIRCUITCAST_BUILD_BENCH=OFF >/dev/null
fi

targets=""
for h in $harnesses; do targets="$targets fuzz_$h"; done
# shellcheck disable=SC2086
ninja -C "$build" -j"${FUZZ_JOBS:-2}" $targets

# File inputs are a few kilobytes (recording seeds 12 KB); messages go up to
# 40962 bytes.
max_len() {
  case $1 in
    settings | track_files) echo 8192 ;;
    recording_file) echo 16384 ;;
    http_request) echo 20000 ;;
    *) echo 45000 ;;
  esac
}

# The file readers write each input to disk first and run slower; a recording
# is opened as a database too (some 130 inputs a second).
runs_of() {
  case $1 in
    settings | track_files) echo "${FUZZ_RUNS:-8000}" ;;
    recording_file) echo "${FUZZ_RUNS:-2000}" ;;
    *) echo "${FUZZ_RUNS:-20000}" ;;
  esac
}

mkdir -p "$build/crashes"
failed=""
for h in $harnesses; do
  work="$build/corpus/$h"
  mkdir -p "$work"
  if [ -n "$seconds" ]; then limit="-max_total_time=$seconds"; else limit="-runs=$(runs_of "$h")"; fi
  # libFuzzer refuses a corpus folder that does not exist.
  dirs="$work"
  for d in "$root/tests/fuzz/corpus/$h" "$root/tests/fuzz/regressions/$h"; do
    [ -d "$d" ] && dirs="$dirs $d"
  done
  log="$build/fuzz_$h.log"
  echo "== fuzz_$h ($limit)"
  # shellcheck disable=SC2086
  if (cd "$build/crashes" && ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 \
      UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
      "$build/tests/fuzz/fuzz_$h" "$limit" -max_len="$(max_len "$h")" -seed=1 \
        -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
        -artifact_prefix="$build/crashes/${h}-" \
        $dirs >"$log" 2>&1); then
    grep -E '^stat::number_of_executed_units|Done [0-9]+ runs' "$log" | tail -1
  else
    echo "fuzz_$h FAILED; see $log" >&2
    grep -E 'ERROR:|SUMMARY:|Test unit written|deadly signal' "$log" | head -5 >&2
    failed="$failed $h"
  fi
done

if [ -n "$failed" ]; then
  echo "harnesses that crashed:$failed" >&2
  exit 1
fi
echo "all harnesses ran clean"
