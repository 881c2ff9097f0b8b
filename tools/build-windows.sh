#!/usr/bin/env bash
# Builds the plug-in as Windows libraries and tests them:
#   build-win32/plugin/CircuitcastPlugin.dll  the 32-bit library users install
#   build-win64/plugin/CircuitcastPlugin.dll  the same code for 64-bit Windows
# checks both with objdump (exactly the four exports, undecorated; only system
# libraries imported; in the 32-bit one the calling conventions the simulator
# relies on), builds the plain-C test host for both, and runs the 64-bit library
# under wine64 with a Linux client talking to it (tests/windows/run_wine_test.py),
# then 200 load / start / stop / unload cycles and a stop with a blocked thread.
# Then the relay for 64-bit Windows, build-win64-apps/relay/circuitcast-relay.exe
# (static: one file), with SQLite and zstd built for Windows once from Debian's
# source packages into ~/.cache/circuitcast (tools/windows-deps.sh), checked to
# import only system libraries and run under wine64 beside the Linux relay
# (tests/windows/run_wine_relay_test.py). In the same build the viewer,
# build-win64-apps/viewer/app/Circuitcast.exe, against wxWidgets for MSW (also built
# once into the cache, static), checked the same way and run under wine64 on a
# virtual X screen of its own, connected to the Linux stand-in
# (tests/windows/run_wine_viewer_test.py). Then build-win64-apps/circuitcast-windows-x64.zip
# (tools/package-windows.sh), checked against its README, its relay run with
# --help and its viewer started and closed.
#
# Usage: tools/build-windows.sh [--linux-build DIR] [--no-wine] [--no-apps]
#   --linux-build DIR  Linux build to take circuitcast-cli, circuitcast-trackgen, circuitcast-relay,
#                      circuitcast-simhost and CircuitcastPlugin.so from; they are
#                      built there if missing (default: build-win-linux)
#   --no-wine          build and check only
#   --no-apps          the plug-in only, not the Windows relay and viewer
# Needs the packages g++-mingw-w64-i686-posix, g++-mingw-w64-x86-64-posix, wine64,
# xvfb, x11-utils and python3. Exits non-zero on any failure.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
linux_build=build-win-linux
run_wine=1
build_apps=1
while [ $# -gt 0 ]; do
  case "$1" in
    --linux-build) linux_build=${2:?--linux-build needs a directory}; shift 2 ;;
    --no-wine) run_wine=0; shift ;;
    --no-apps) build_apps=0; shift ;;
    -h|--help) sed -n '2,29p' "$0"; exit 0 ;;
    *) echo "build-windows: unknown option $1" >&2; exit 2 ;;
  esac
done

say() { echo "build-windows: $*"; }
fail() { echo "build-windows: FAILED: $*" >&2; exit 1; }

for tool in i686-w64-mingw32-g++-posix x86_64-w64-mingw32-g++-posix i686-w64-mingw32-gcc-posix \
            x86_64-w64-mingw32-gcc-posix i686-w64-mingw32-objdump x86_64-w64-mingw32-objdump python3 cmake ninja; do
  command -v "$tool" > /dev/null || fail "$tool not found (see tools/setup.sh)"
done
# Debian's wine64 package keeps the program out of PATH.
wine=$(command -v wine64 || true)
[ -n "$wine" ] || wine=/usr/lib/wine/wine64
if [ "$run_wine" = 1 ] && [ ! -x "$wine" ]; then fail "wine64 not found (see tools/setup.sh)"; fi
if [ "$run_wine" = 1 ] && [ "$build_apps" = 1 ]; then
  for tool in Xvfb xwininfo; do
    command -v "$tool" > /dev/null || fail "$tool not found (see tools/setup.sh)"
  done
fi

# --- the two libraries -------------------------------------------------------
plugin_options=(-G Ninja -DCMAKE_BUILD_TYPE=Release -DCIRCUITCAST_WERROR=ON -DCIRCUITCAST_PLUGIN_ONLY=ON
                -DCIRCUITCAST_BUILD_VIEWER=OFF -DCIRCUITCAST_BUILD_TESTS=OFF -DCIRCUITCAST_BUILD_BENCH=OFF)
for target in win32:i686 win64:x86_64; do
  dir=build-${target%%:*}
  arch=${target##*:}
  # The 64-bit library exists only for the tests under wine64, which fault its
  # threads through the test hooks; the 32-bit one is what users install.
  hooks=OFF; [ "$arch" = x86_64 ] && hooks=ON
  say "building $dir/plugin/CircuitcastPlugin.dll ($arch)"
  cmake -S . -B "$dir" "${plugin_options[@]}" -DCIRCUITCAST_PLUGIN_TEST_HOOKS=$hooks \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-$arch.cmake" > "$dir.configure.log" 2>&1 \
    || { cat "$dir.configure.log" >&2; fail "configuring $dir"; }
  ninja -C "$dir" -j2 CircuitcastPlugin || fail "building $dir"
  bits=32; [ "$arch" = x86_64 ] && bits=64
  python3 tests/windows/check_dll.py "$arch-w64-mingw32-objdump" "$dir/plugin/CircuitcastPlugin.dll" "$bits" \
    || fail "$dir/plugin/CircuitcastPlugin.dll does not have the host's binary interface"
  # The plain-C host: run under wine64 below (x86_64); kept for 32-bit wine (i686).
  "$arch-w64-mingw32-gcc-posix" -std=c11 -O2 -Wall -Wextra -Werror -pedantic -o "$dir/WinHost.exe" \
    tests/windows/WinHost.c -lws2_32 -lm || fail "building $dir/WinHost.exe"
done
rm -f build-win32.configure.log build-win64.configure.log

# --- the relay and the viewer for 64-bit Windows --------------------------------
if [ "$build_apps" = 1 ]; then
  # wxWidgets is built once per machine (tens of minutes), later runs find it.
  bash tools/windows-deps.sh headers sqlite zstd wx || fail "building the Windows libraries"
  deps=$(bash tools/windows-deps.sh --print-dirs)
  apps=build-win64-apps
  say "building $apps/relay/circuitcast-relay.exe and $apps/viewer/app/Circuitcast.exe"
  # A build folder made before the viewer was part of it is configured again.
  if [ ! -f "$apps/build.ninja" ] || ! grep -q '^CIRCUITCAST_BUILD_VIEWER:BOOL=ON' "$apps/CMakeCache.txt"; then
    launcher=()
    # Each clone compiles the relay and the viewer; ccache (paths taken relative
    # to the clone, below) makes a second clone's build short.
    if command -v ccache > /dev/null; then
      launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
    fi
    cmake -S . -B "$apps" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCIRCUITCAST_WERROR=ON -DCIRCUITCAST_WINDOWS_APPS=ON \
      -DCIRCUITCAST_BUILD_VIEWER=ON -DCIRCUITCAST_BUILD_TESTS=OFF -DCIRCUITCAST_BUILD_BENCH=OFF \
      -DCIRCUITCAST_BUILD_LOAD_TOOLS=OFF -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-x86_64.cmake" \
      "${launcher[@]}" "-DCIRCUITCAST_WINDOWS_DEPS=$deps" > "$apps.configure.log" 2>&1 \
      || { cat "$apps.configure.log" >&2; rm -rf "$apps"; fail "configuring $apps"; }
    rm -f "$apps.configure.log"
  fi
  started=$SECONDS
  CCACHE_BASEDIR=${CCACHE_BASEDIR:-$root} ninja -C "$apps" -j2 circuitcast-relay Circuitcast || fail "building $apps"
  say "built in $((SECONDS - started)) s"
  for program in relay/circuitcast-relay.exe viewer/app/Circuitcast.exe; do
    python3 tests/windows/check_exe.py x86_64-w64-mingw32-objdump "$apps/$program" \
      || fail "$apps/$program needs more than the system's libraries"
  done
fi

[ "$run_wine" = 1 ] || { say "libraries built and checked (wine test skipped)"; exit 0; }

# --- the Linux side: client, track generator, stand-in and its plug-in ---------
linux_targets=(circuitcast-cli circuitcast-trackgen circuitcast-simhost CircuitcastPlugin circuitcast-relay)
if [ ! -f "$linux_build/build.ninja" ]; then
  say "configuring $linux_build"
  cmake -S . -B "$linux_build" -G Ninja -DCIRCUITCAST_WERROR=ON -DCIRCUITCAST_BUILD_VIEWER=OFF \
    -DCIRCUITCAST_BUILD_BENCH=OFF > /dev/null || fail "configuring $linux_build"
fi
ninja -C "$linux_build" -j2 "${linux_targets[@]}" || fail "building the Linux tools in $linux_build"

# --- wine64 -------------------------------------------------------------------
# A private prefix under the build directory, created once; no Mono or Gecko
# installer prompts. Every run is bounded by timeout so a hang fails instead.
export WINEPREFIX="$root/build-win64/wineprefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  say "creating the wine prefix $WINEPREFIX"
  timeout -k 10 300 "$wine" wineboot --init > /dev/null 2>&1 || fail "creating the wine prefix"
fi
say "running the 64-bit library under wine64"
timeout -k 10 1200 python3 tests/windows/run_wine_test.py --wine "$wine" --prefix "$WINEPREFIX" \
  --host build-win64/WinHost.exe --dll build-win64/plugin/CircuitcastPlugin.dll \
  --cli "$linux_build/tools/cli/circuitcast-cli" --trackgen "$linux_build/tools/trackgen/circuitcast-trackgen" \
  --simhost "$linux_build/simhost/circuitcast-simhost" --linux-plugin "$linux_build/plugin/CircuitcastPlugin.so" \
  --work build-win64/wine-test || fail "the wine64 host test"
if [ "$build_apps" = 1 ]; then
  say "running the Windows relay under wine64 beside the Linux relay"
  # The page is also loaded in Chromium when the browser tests' driver is set up.
  node=""
  if [ -d tests/web/node_modules/puppeteer-core ] && [ -x /usr/bin/chromium ]; then node=$(command -v node || true); fi
  timeout -k 10 600 python3 tests/windows/run_wine_relay_test.py --wine "$wine" --prefix "$WINEPREFIX" \
    --relay-exe build-win64-apps/relay/circuitcast-relay.exe --linux-relay "$linux_build/relay/circuitcast-relay" \
    --simhost "$linux_build/simhost/circuitcast-simhost" --linux-plugin "$linux_build/plugin/CircuitcastPlugin.so" \
    --trackgen "$linux_build/tools/trackgen/circuitcast-trackgen" --cli "$linux_build/tools/cli/circuitcast-cli" \
    --work build-win64-apps/wine-test ${node:+--node "$node"} || fail "the Windows relay under wine64"
  say "running the Windows viewer under wine64 on a virtual X screen, connected to the stand-in"
  started=$SECONDS
  timeout -k 10 600 python3 tests/windows/run_wine_viewer_test.py --wine "$wine" --prefix "$WINEPREFIX" \
    --viewer-exe build-win64-apps/viewer/app/Circuitcast.exe --simhost "$linux_build/simhost/circuitcast-simhost" \
    --linux-plugin "$linux_build/plugin/CircuitcastPlugin.so" \
    --trackgen "$linux_build/tools/trackgen/circuitcast-trackgen" --work build-win64-apps/wine-viewer-test \
    || fail "the Windows viewer under wine64"
  say "the viewer test took $((SECONDS - started)) s"
  bash tools/package-windows.sh || fail "packaging circuitcast-windows-x64.zip"
  # The packaged program itself starts under wine.
  unpacked=build-win64-apps/package-test
  rm -rf "$unpacked" && mkdir -p "$unpacked"
  python3 -c 'import sys, zipfile; zipfile.ZipFile(sys.argv[1]).extractall(sys.argv[2])' \
    build-win64-apps/circuitcast-windows-x64.zip "$unpacked"
  help=$(timeout -k 10 120 "$wine" "$unpacked/circuitcast-relay.exe" --help 2>&1) \
    || fail "the packaged relay's --help under wine64: $help"
  case "$help" in *"Usage: circuitcast-relay"*) ;; *) fail "the packaged relay's --help: $help" ;; esac
  say "the packaged relay answers --help under wine64"
  timeout -k 10 300 python3 tests/windows/run_wine_viewer_test.py --wine "$wine" --prefix "$WINEPREFIX" \
    --viewer-exe "$unpacked/Circuitcast.exe" --start-only --work build-win64-apps/wine-viewer-start \
    || fail "the packaged viewer under wine64"
  say "the packaged viewer starts and closes under wine64"
fi
say "both libraries built and checked; the wine64 tests passed"
