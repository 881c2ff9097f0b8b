#!/usr/bin/env bash
# Runs the 32-bit plug-in, build-win32/plugin/CircuitcastPlugin.dll (the one
# users install), under 32-bit wine in the race mode of the i686 test host
# (tests/windows/run_wine32_test.py): load, sessions and unload as the
# simulator calls them, failing on any fault wine logs.
#
# Not part of tools/test.sh: qemu's i386 user-mode emulator, the only way to
# run 32-bit wine on these machines, gives a thread that returns from a signal
# handler the thread-local storage of the newest thread of the process
# (tests/windows/qemu_tls_check.c shows it in a few lines), which faults
# multi-threaded 32-bit programs at random. See docs/RELIABILITY.md.
#
# 32-bit programs do not run natively here: the stage registers qemu's i386
# user-mode emulator with the kernel for its own run and removes the entry
# afterwards (unless it was there before). The wine prefix is made once, by
# wine64 (native, so minutes faster than a 32-bit boot under emulation), and
# kept outside the repository in /var/cache/circuitcast/wine32-prefix
# (CIRCUITCAST_WINE32_PREFIX to change it).
#
# Usage: tools/wine32.sh [--linux-build DIR] [--sessions N]
#   --linux-build DIR  Linux build holding circuitcast-cli and circuitcast-trackgen
#                      (default build-win-linux; built there if missing)
#   --sessions N       load / session / unload cycles in one host process (default 3)
# Installs wine32:i386 and qemu-user-static when missing (as root; they replace
# the amd64 wine packages with matching versions), needs the MinGW-w64 i686
# compiler and wine64 (tools/setup.sh), and root for the emulator's registration.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
linux_build=build-win-linux
sessions=3
while [ $# -gt 0 ]; do
  case "$1" in
    --linux-build) linux_build=${2:?--linux-build needs a directory}; shift 2 ;;
    --sessions) sessions=${2:?--sessions needs a number}; shift 2 ;;
    -h|--help) sed -n '2,20p' "$0"; exit 0 ;;
    *) echo "wine32: unknown option $1" >&2; exit 2 ;;
  esac
done

say() { echo "wine32: $*"; }
fail() { echo "wine32: FAILED: $*" >&2; exit 1; }

if ! dpkg-query -W -f='${Status}' wine32:i386 qemu-user-static 2>/dev/null | grep -q "install ok installed.*install ok installed"; then
  say "installing 32-bit wine and qemu's user-mode emulator"
  export DEBIAN_FRONTEND=noninteractive
  dpkg --print-foreign-architectures | grep -qx i386 || dpkg --add-architecture i386
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends wine32:i386 qemu-user-static
fi

wine32=/usr/lib/wine/wine
wine64=/usr/lib/wine/wine64
qemu=/usr/bin/qemu-i386-static
for tool in "$wine32" "$wine64" "$qemu"; do
  [ -x "$tool" ] || fail "$tool not found (see tools/setup.sh)"
done
command -v i686-w64-mingw32-gcc-posix > /dev/null || fail "i686-w64-mingw32-gcc-posix not found (see tools/setup.sh)"

# --- what runs: the users' library, the host, the Linux client ---------------
dll=build-win32/plugin/CircuitcastPlugin.dll
[ -f "$dll" ] || bash tools/build-windows.sh --linux-build "$linux_build" --no-wine
i686-w64-mingw32-gcc-posix -std=c11 -O2 -Wall -Wextra -Werror -pedantic -o build-win32/WinHost.exe \
  tests/windows/WinHost.c -lws2_32 -lm || fail "building build-win32/WinHost.exe"
if [ ! -f "$linux_build/build.ninja" ]; then
  cmake -S . -B "$linux_build" -G Ninja -DCIRCUITCAST_WERROR=ON -DCIRCUITCAST_BUILD_VIEWER=OFF \
    -DCIRCUITCAST_BUILD_BENCH=OFF > /dev/null || fail "configuring $linux_build"
fi
ninja -C "$linux_build" -j2 circuitcast-cli circuitcast-trackgen || fail "building the Linux tools in $linux_build"

# --- the emulator's registration, for this run only ---------------------------
binfmt=/proc/sys/fs/binfmt_misc
registered=0
unregister() {
  if [ "$registered" = 1 ] && [ -e "$binfmt/qemu-i386" ]; then echo -1 > "$binfmt/qemu-i386" || true; fi
}
trap unregister EXIT
mountpoint -q "$binfmt" || mount -t binfmt_misc binfmt_misc "$binfmt" || fail "cannot mount $binfmt"
if [ ! -e "$binfmt/qemu-i386" ]; then
  printf '%s' ':qemu-i386:M::\x7fELF\x01\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\x03\x00:\xff\xff\xff\xff\xff\xfe\xfe\x00\xff\xff\xff\xff\xff\xff\xff\xff\xfe\xff\xff\xff:'"$qemu"':F' \
    > "$binfmt/register" || fail "cannot register the i386 emulator"
  registered=1
fi

# --- the prefix, made once ----------------------------------------------------
prefix=${CIRCUITCAST_WINE32_PREFIX:-/var/cache/circuitcast/wine32-prefix}
export QEMU_RESERVED_VA=0xffff0000 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=,winemenubuilder.exe=d"
if [ ! -f "$prefix/system.reg" ] || [ ! -d "$prefix/drive_c/windows/syswow64" ]; then
  say "creating the wine prefix $prefix (once; a few minutes)"
  rm -rf "$prefix"
  mkdir -p "$(dirname "$prefix")"
  WINEPREFIX="$prefix" timeout -k 10 900 "$wine64" wineboot --init > /dev/null 2>&1 || fail "creating the wine prefix"
  WINEPREFIX="$prefix" "$(dirname "$wine64")/wineserver" -w || true
fi

say "running the 32-bit library in the race host ($sessions sessions)"
timeout -k 10 2400 python3 tests/windows/run_wine32_test.py --wine "$wine32" --prefix "$prefix" \
  --host build-win32/WinHost.exe --dll "$dll" --cli "$linux_build/tools/cli/circuitcast-cli" \
  --trackgen "$linux_build/tools/trackgen/circuitcast-trackgen" --work build-win32/wine32-test \
  --sessions "$sessions" || fail "the 32-bit host test"
say "the 32-bit library passed"
