#!/usr/bin/env bash
# Sets up, builds everything and runs what exists of the system.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/setup.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release > /dev/null
ninja -C build
./build/tests/common_tests --gtest_brief=1
