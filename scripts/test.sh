#!/usr/bin/env bash
# Builds everything with warnings as errors and runs every test: unit tests,
# tests that open a hidden window, and end-to-end tests of the executables,
# all under a virtual X display. Builds the browser version and tests it in
# headless Chromium against the desktop's frames. Then builds the tests again with
# AddressSanitizer and UndefinedBehaviorSanitizer and runs them once more.
# Last, builds the libFuzzer targets with clang and runs each one briefly.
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

# The browser build, and its tests in headless Chromium (label web): frames
# against the desktop build's quadtree-shot, a bad configuration's fatal line
# against the desktop program's. puppeteer-core drives Debian's chromium.
scripts/web.sh --no-serve -DQTREE_WERROR=ON -DQTREE_DESKTOP_BUILD="$PWD/build/ci"
npm ci --no-audit --no-fund --loglevel=error
run_tests build/web

cmake -S . -B build/sanitize -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQTREE_WERROR=ON \
  -DQTREE_SANITIZE=ON -DQTREE_BENCH=OFF
cmake --build build/sanitize
run_tests build/sanitize

# A short fixed run of every fuzz target (fuzz/run.sh), when clang can link libFuzzer.
fuzz_probe='extern "C" int LLVMFuzzerTestOneInput(const unsigned char*, unsigned long) { return 0; }'
if echo "$fuzz_probe" | clang++-14 -x c++ -fsanitize=fuzzer -o /dev/null - 2>/dev/null; then
  cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 \
    -DQTREE_FUZZ=ON -DQTREE_TESTS=OFF -DQTREE_BENCH=OFF
  cmake --build build/fuzz --target fuzz_targets
  fuzz/run.sh build/fuzz 20
else
  echo "fuzz: skipped: clang++-14 cannot link libFuzzer (its runtime is missing)"
fi
