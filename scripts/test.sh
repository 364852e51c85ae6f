#!/usr/bin/env bash
# Builds everything with warnings as errors and runs every test: unit tests,
# tests that open a hidden window, and end-to-end tests of the executables,
# all under a virtual X display.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh --test
cmake -S . -B build/ci -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQTREE_WERROR=ON \
  -DQTREE_SKIP_INCOMPLETE=OFF
cmake --build build/ci
xvfb-run -a -s "-screen 0 1280x1024x24" ctest --test-dir build/ci --output-on-failure -j2 --timeout 300
