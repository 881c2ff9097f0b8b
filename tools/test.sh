#!/usr/bin/env bash
# Sets up, builds with warnings as errors and runs every test; then the
# tests again under ASan+UBSan and under TSan (those of code running on
# more than one thread), the Windows
# libraries, the fault script
# (tools/faults.sh, without its soak) and the fuzzers.
#
# --quick: for day-to-day work, only the set-up, the Release build with
# warnings as errors and its unit and end-to-end tests that are not labelled
# slow (a few minutes).
set -euo pipefail
cd "$(dirname "$0")/.."

quick=0
case "${1:-}" in
  "") ;;
  --quick) quick=1 ;;
  *) echo "usage: bash tools/test.sh [--quick]" >&2; exit 1 ;;
esac

bash tools/setup.sh

jobs=$(nproc)
# ccache (installed by the set-up) makes a later run over mostly the same
# sources quick, from any clone: paths are taken relative to the clone. The
# first run on a machine compiles everything.
if command -v ccache > /dev/null; then
  export CMAKE_C_COMPILER_LAUNCHER=ccache CMAKE_CXX_COMPILER_LAUNCHER=ccache
  export CCACHE_BASEDIR=$PWD CCACHE_MAXSIZE=${CCACHE_MAXSIZE:-20G}
fi
ctest_select=()

run_suite() {  # name, build dir, cmake args...
  local name=$1 dir=$2
  shift 2
  echo "=== $name ==="
  cmake -S . -B "$dir" -G Ninja -DCIRCUITCAST_WERROR=ON -DCIRCUITCAST_BUILD_BENCH=OFF \
    -DCIRCUITCAST_PLUGIN_TEST_HOOKS=ON "$@" > "$dir.configure.log" 2>&1 \
    || { cat "$dir.configure.log"; return 1; }
  ninja -C "$dir" -j "$jobs"
  # The viewer's tests need an X server; one Xvfb serves the whole run.
  (cd "$dir" && xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" \
    ctest --output-on-failure -j "$jobs" --timeout 600 ${ctest_select[@]+"${ctest_select[@]}"})
}

mkdir -p build-ci
if [ "$quick" = 1 ]; then
  # The labels are set in tests/CMakeLists.txt and beside each test folder.
  ctest_select=(-L "unit|end-to-end" -LE slow)
  run_suite "Release, warnings as errors: unit and end-to-end tests" build-ci/release -DCMAKE_BUILD_TYPE=Release \
    -DCIRCUITCAST_BUILD_BENCH=ON
  echo "=== quick suite passed (bash tools/test.sh runs everything) ==="
  exit 0
fi
run_suite "Release, warnings as errors" build-ci/release -DCMAKE_BUILD_TYPE=Release \
  -DCIRCUITCAST_BUILD_BENCH=ON
# The sanitizer builds run everything but the browser tests: those check the
# page's scripts, which no sanitizer sees, and the relay code they drive is
# covered by its own suites here.
ctest_select=(-LE gui)
# Clang builds the ASan+UBSan stage in half the time GCC takes over the Asio and
# Beast code; GCC builds the others.
run_suite "ASan+UBSan (clang)" build-ci/asan -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCIRCUITCAST_SANITIZE=address -DCIRCUITCAST_BUILD_VIEWER=OFF -DCIRCUITCAST_BUILD_LOAD_TOOLS=OFF
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
  run_suite "TSan" build-ci/tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCIRCUITCAST_SANITIZE=thread \
  -DCIRCUITCAST_BUILD_VIEWER=OFF -DCIRCUITCAST_BUILD_LOAD_TOOLS=OFF
echo "=== Windows libraries: exports, imports, and the plain-C host under wine64 ==="
bash tools/build-windows.sh --linux-build build-ci/release
echo "=== faults: the stand-in killed, hostile clients, the plug-in's load cycles under valgrind ==="
bash tools/faults.sh --build build-ci/release
echo "=== fuzzing: each harness for a fixed number of inputs ==="
bash tools/fuzz.sh
echo "=== all suites passed ==="
