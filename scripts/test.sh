#!/usr/bin/env bash
# Builds everything with warnings as errors and runs every test: unit tests,
# tests that open a hidden window, and end-to-end tests of the executables,
# all under a virtual X display. Then builds the tests again with
# AddressSanitizer and UndefinedBehaviorSanitizer and runs them once more.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh --test

# -noreset: an X server resets when its last client leaves, and a test that
# connects during the reset fails to open the display.
run_tests() {
  xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" ctest --test-dir "$1" --output-on-failure -j2 --timeout 600
}

# The run command's configuration (no tests, no benchmarks) must configure too.
cmake -S . -B build/ci-run -G Ninja -DQTREE_TESTS=OFF -DQTREE_BENCH=OFF >/dev/null

cmake -S . -B build/ci -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQTREE_WERROR=ON
cmake --build build/ci
run_tests build/ci

cmake -S . -B build/sanitize -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQTREE_WERROR=ON \
  -DQTREE_SANITIZE=ON -DQTREE_BENCH=OFF
cmake --build build/sanitize
run_tests build/sanitize
