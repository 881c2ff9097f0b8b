#!/usr/bin/env bash
# Builds the libraries the 64-bit Windows relay and viewer need and that Debian
# ships only for Linux: SQLite, zstd and wxWidgets (the MSW port), each from
# Debian's own source package, cross-built with MinGW-w64 as static libraries.
# Each goes to a cache folder outside the repository keyed by its version,
#   ${CIRCUITCAST_CACHE:-~/.cache/circuitcast}/<lib>-<version>-mingw64
# and is built once; a later run finds the folder's stamp and does nothing.
#
# The sources come through a deb-src entry that only this script sees (apt-get
# with its own source list and package lists under the cache folder): the
# system's apt sources are never changed.
#
# Usage: tools/windows-deps.sh [headers|sqlite|zstd|wx ...]   (default: all)
#        tools/windows-deps.sh --print-dirs   the folders, for CIRCUITCAST_WINDOWS_DEPS
# Prints nothing but progress; exits non-zero on any failure. The wxWidgets
# build takes the longest (tens of minutes on two cores): it runs at low
# priority with two jobs.
set -euo pipefail

cache=${CIRCUITCAST_CACHE:-${XDG_CACHE_HOME:-${HOME:-/root}/.cache}/circuitcast}
host=x86_64-w64-mingw32
say() { echo "windows-deps: $*"; }
fail() { echo "windows-deps: FAILED: $*" >&2; exit 1; }

# The versions are Debian 12's; a change here builds a new cache folder.
sqlite_version=3.40.1
zstd_version=1.5.4
wx_version=3.2.2
sqlite_dir=$cache/sqlite3-$sqlite_version-mingw64
zstd_dir=$cache/zstd-$zstd_version-mingw64
wx_dir=$cache/wxwidgets-$wx_version-mingw64
# Debian's header-only libraries (Boost, CLI11, nlohmann-json) seen from the
# cross build: only their folders, never /usr/include itself, whose C library
# headers would shadow MinGW's.
headers_dir=$cache/headers-mingw64

if [ "${1:-}" = --print-dirs ]; then
  echo "$headers_dir;$sqlite_dir;$zstd_dir;$wx_dir"
  exit 0
fi

apt_dir=$cache/apt
apt_options=(-o "Dir::Etc::SourceList=$apt_dir/sources.list" -o "Dir::Etc::SourceParts=$apt_dir/sources.list.d"
             -o "Dir::State::Lists=$apt_dir/lists" -o "APT::Sandbox::User=root")

# Unpacks Debian's source package $1 at version $2 (upstream part) under
# $apt_dir/src and prints the folder.
debian_source() {
  local package=$1 version=$2 found
  found=$(find "$apt_dir/src" -maxdepth 1 -type d -name "$package-$version*" 2>/dev/null | head -n 1)
  if [ -z "$found" ]; then
    mkdir -p "$apt_dir/lists/partial" "$apt_dir/sources.list.d" "$apt_dir/src"
    echo "deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg] http://deb.debian.org/debian bookworm main" \
      > "$apt_dir/sources.list"
    if [ ! -f "$apt_dir/lists.stamp" ]; then
      apt-get "${apt_options[@]}" update > "$apt_dir/update.log" 2>&1 \
        || { cat "$apt_dir/update.log" >&2; fail "reading Debian's source lists"; }
      touch "$apt_dir/lists.stamp"
    fi
    (cd "$apt_dir/src" && apt-get "${apt_options[@]}" source "$package" > "source-$package.log" 2>&1) \
      || { cat "$apt_dir/src/source-$package.log" >&2; fail "fetching the source package $package"; }
    found=$(find "$apt_dir/src" -maxdepth 1 -type d -name "$package-$version*" | head -n 1)
    [ -n "$found" ] || fail "the source package $package is not version $version"
  fi
  echo "$found"
}

command -v $host-gcc-posix > /dev/null || fail "$host-gcc-posix not found (see tools/setup.sh)"

build_headers() {
  [ -f "$headers_dir/.built-2" ] && return 0
  local name
  for name in boost CLI nlohmann; do
    [ -d "/usr/include/$name" ] || fail "/usr/include/$name missing (see tools/setup.sh)"
  done
  rm -rf "$headers_dir"
  mkdir -p "$headers_dir/include" "$headers_dir/share/cmake"
  for name in boost CLI nlohmann; do ln -s "/usr/include/$name" "$headers_dir/include/$name"; done
  # The package files are copied, not linked, so the prefix they derive from
  # their own place is this folder.
  cp -r /usr/share/cmake/nlohmann_json /usr/share/cmake/CLI11 "$headers_dir/share/cmake/"
  touch "$headers_dir/.built-2"
}

build_sqlite() {
  [ -f "$sqlite_dir/.built" ] && return 0
  local src work
  src=$(debian_source sqlite3 $sqlite_version)
  say "building SQLite $sqlite_version for $host in $sqlite_dir"
  work=$(mktemp -d)
  # The amalgamation is generated on the build machine (tclsh), then compiled
  # for Windows.
  (cd "$work" && "$src/configure" > configure.log 2>&1 && make sqlite3.c > make.log 2>&1) \
    || { tail -n 30 "$work"/*.log >&2; fail "generating the SQLite amalgamation"; }
  rm -rf "$sqlite_dir"
  mkdir -p "$sqlite_dir/lib/pkgconfig" "$sqlite_dir/include"
  $host-gcc-posix -O2 -DSQLITE_THREADSAFE=1 -DSQLITE_OMIT_LOAD_EXTENSION -DSQLITE_DQS=0 \
    -c "$work/sqlite3.c" -o "$work/sqlite3.o" || fail "compiling SQLite"
  $host-ar rcs "$sqlite_dir/lib/libsqlite3.a" "$work/sqlite3.o"
  cp "$work/sqlite3.h" "$work/sqlite3ext.h" "$sqlite_dir/include/"
  cat > "$sqlite_dir/lib/pkgconfig/sqlite3.pc" <<EOF
prefix=$sqlite_dir
Name: SQLite
Description: SQL database engine (static, MinGW-w64)
Version: $sqlite_version
Libs: -L\${prefix}/lib -lsqlite3
Cflags: -I\${prefix}/include
EOF
  rm -rf "$work"
  touch "$sqlite_dir/.built"
}

build_zstd() {
  [ -f "$zstd_dir/.built" ] && return 0
  local src work
  src=$(debian_source libzstd $zstd_version)
  say "building zstd $zstd_version for $host in $zstd_dir"
  work=$(mktemp -d)
  rm -rf "$zstd_dir"
  cmake -S "$src/build/cmake" -B "$work" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$(cd "$(dirname "$0")/.." && pwd)/cmake/mingw-x86_64.cmake" \
    -DCMAKE_INSTALL_PREFIX="$zstd_dir" -DZSTD_BUILD_SHARED=OFF -DZSTD_BUILD_STATIC=ON \
    -DZSTD_BUILD_PROGRAMS=OFF -DZSTD_BUILD_TESTS=OFF -DZSTD_MULTITHREAD_SUPPORT=OFF > "$work.log" 2>&1 \
    && nice -n 10 ninja -C "$work" -j2 install >> "$work.log" 2>&1 \
    || { tail -n 30 "$work.log" >&2; fail "building zstd"; }
  rm -rf "$work" "$work.log"
  touch "$zstd_dir/.built"
}

build_wx() {
  [ -f "$wx_dir/.built" ] && return 0
  local src work started
  src=$(debian_source wxwidgets3.2 $wx_version)
  say "building wxWidgets $wx_version (MSW, static) in $wx_dir; this takes a while"
  started=$(date +%s)
  work=$cache/wx-build-$wx_version
  # Only what the viewer uses: core, base, adv, aui and net. Debian's source has
  # the bundled image, compression and regex libraries removed; none of them
  # is needed (the viewer draws its images in memory).
  local options=(--host=$host --build=x86_64-linux-gnu --prefix="$wx_dir" --with-msw --disable-shared
      --enable-unicode --disable-debug --disable-compat30 --without-libpng --without-libjpeg --without-libtiff
      --without-zlib --without-expat --with-regex=no --without-liblzma --without-opengl --without-nanosvg
      --disable-xrc --disable-html --disable-webview --disable-stc --disable-richtext --disable-propgrid
      --disable-ribbon --disable-mediactrl --disable-webrequest --disable-debugreport --disable-svg
      --disable-sound --disable-help --disable-mshtmlhelp --disable-htmlhelp --disable-printarch
      --disable-postscript --disable-tests --disable-precomp-headers)
  # A build stopped half-way (it is long) goes on where it was, when it was
  # configured the same way.
  if [ ! -f "$work/Makefile" ] || [ "$(cat "$work/circuitcast-options" 2>/dev/null)" != "${options[*]}" ]; then
    rm -rf "$work" "$wx_dir"
    mkdir -p "$work"
    (cd "$work" && CC=$host-gcc-posix CXX=$host-g++-posix "$src/configure" "${options[@]}" > configure.log 2>&1) \
      || { tail -n 40 "$work/config.log" >&2; fail "configuring wxWidgets"; }
    echo "${options[*]}" > "$work/circuitcast-options"
  fi
  (cd "$work" && nice -n 10 make -j2 >> make.log 2>&1 && make install > install.log 2>&1) \
    || { tail -n 40 "$work/make.log" >&2; fail "building wxWidgets"; }
  rm -rf "$work"
  touch "$wx_dir/.built"
  say "wxWidgets built in $(( $(date +%s) - started )) s"
}

[ $# -gt 0 ] || set -- headers sqlite zstd wx
for part in "$@"; do
  case "$part" in
    headers) build_headers ;;
    sqlite) build_sqlite ;;
    zstd) build_zstd ;;
    wx) build_wx ;;
    *) fail "unknown library $part (headers, sqlite, zstd or wx)" ;;
  esac
done
