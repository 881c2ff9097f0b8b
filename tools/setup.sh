#!/usr/bin/env bash
# Installs what the build, the tests and the viewer need on Debian 12 (as root).
# Idempotent: when every package is already there it only checks and returns.
set -euo pipefail

packages=(
  g++ cmake ninja-build pkg-config
  libgtest-dev googletest libbenchmark-dev
  libwxgtk3.2-dev
  xvfb xauth x11-utils
  clang libclang-rt-14-dev
  python3 valgrind
  g++-mingw-w64-i686-posix g++-mingw-w64-x86-64-posix binutils-mingw-w64-i686 binutils-mingw-w64-x86-64
  wine64 dpkg-dev make tcl
  libboost1.81-dev nlohmann-json3-dev libcli11-dev
  nginx-light chromium nodejs ccache libsqlite3-dev libzstd-dev
  libssl-dev libnginx-mod-nchan redis-server
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  # The tests start their own nginx and Redis: the packages' system services
  # are not started (a policy that refuses every start, for this install only).
  policy=""
  if [ ! -e /usr/sbin/policy-rc.d ]; then
    policy=/usr/sbin/policy-rc.d
    printf '#!/bin/sh\nexit 101\n' > "$policy"
    chmod 755 "$policy"
  fi
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
  [ -z "$policy" ] || rm -f "$policy"
fi

# The browser tests' driver, puppeteer-core (it drives the system's Chromium and
# downloads no browser), into tests/web/node_modules: again only when the lock
# file differs from the one last installed.
web_tests="$(cd "$(dirname "$0")/.." && pwd)/tests/web"
if [ -f "$web_tests/package-lock.json" ] &&
   ! cmp -s "$web_tests/package-lock.json" "$web_tests/node_modules/.installed-package-lock.json"; then
  echo "setup: installing the browser tests' npm packages"
  PUPPETEER_SKIP_DOWNLOAD=1 npm ci --prefix "$web_tests" --no-audit --no-fund --loglevel=error
  cp "$web_tests/package-lock.json" "$web_tests/node_modules/.installed-package-lock.json"
fi

# The Windows builds' libraries (SQLite, zstd and wxWidgets for MSW, cross-built
# once into ~/.cache/circuitcast; wxWidgets takes tens of minutes the first
# time). Returns at once when they are there.
bash "$(cd "$(dirname "$0")" && pwd)/windows-deps.sh"
