#!/usr/bin/env bash
# shellcheck disable=SC2317 # the build functions are called through step
# Builds everything with warnings as errors and runs every test: unit tests,
# tests that open a hidden window, and end-to-end tests of the executables,
# all under a virtual X display. Builds the browser version and tests it in
# headless Chromium against the desktop's frames. Then builds the tests again with
# AddressSanitizer and UndefinedBehaviorSanitizer and runs them once more, and
# those that start threads with ThreadSanitizer (clang).
# Last, builds the libFuzzer targets with clang and runs each one briefly.
#
# It reports like a test runner: one line per step while it works, every
# failure with its whole output, every skipped test with its reason, and as
# its very last line "N passed, N failed, N skipped" over all tests of every
# build and every fuzz target (one check each); a step that fails (a build,
# say) counts as one failed check. Full logs are in build/test-logs: one
# <step>.log for each step (build-ci.log holds that build's output, warnings
# and all), and tests-<group>.log and tests-<group>.xml for each build's tests
# (tests-build-ci.log). The exit status is 0 only when nothing failed.
set -uo pipefail
cd "$(dirname "$0")/.." || exit 1
logs=build/test-logs
rm -rf "$logs"
mkdir -p "$logs"

passed=0 failed=0 skipped=0
# count <passed> <failed> <skipped>: adds a group's counts to the closing line.
count() {
  passed=$((passed + $1)) failed=$((failed + $2)) skipped=$((skipped + $3))
}

finish() {
  echo "$passed passed, $failed failed, $skipped skipped"
  ((failed == 0))
  exit
}

# step <what> <log name> <command...>: runs the command with its output in
# the log. A failure shows the end of the log and counts as one failed check.
step() {
  local what=$1 log=$logs/$2.log
  shift 2
  echo "$what"
  local status=0
  "$@" >"$log" 2>&1 || status=$?
  if ((status != 0)); then
    echo "FAILED $what (status $status); the end of $log:"
    tail -n 60 "$log" | sed 's/^/    /'
    count 0 1 0
  fi
  return "$status"
}

# run_tests <build dir> <group>: runs a build's tests under a virtual display
# and reports them. -noreset: an X server resets when its last client leaves,
# and a test that connects during the reset fails to open the display. The
# logs are named apart from the steps' (build/ci is built by step build-ci).
# Further arguments go to ctest (a selection of the tests).
run_tests() {
  local build=$1 group=$2 file=tests-${2//\//-}
  shift 2
  local junit=$PWD/$logs/$file.xml total
  total=$(ctest --test-dir "$build" -N "$@" 2>/dev/null | sed -n 's/^Total Tests: //p')
  echo "$group: running ${total:-the} tests"
  local start=$SECONDS
  xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" ctest --test-dir "$build" \
    -j4 --timeout 600 --output-junit "$junit" "$@" >"$logs/$file.log" 2>&1
  if [[ ! -s $junit ]]; then
    echo "FAILED $group: ctest wrote no results; the end of $logs/$file.log:"
    tail -n 60 "$logs/$file.log" | sed 's/^/    /'
    count 0 1 0
    return
  fi
  local report counts
  report=$(python3 scripts/test_report.py "$junit" "$group")
  counts=$(tail -n 1 <<<"$report")
  sed '$d' <<<"$report"
  # shellcheck disable=SC2086 # three numbers
  count $counts
  read -r p f s <<<"$counts"
  echo "$group: $p passed, $f failed, $s skipped ($((SECONDS - start)) s)"
}

build_ci() {
  cmake -S . -B build/ci -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQTREE_WERROR=ON &&
    cmake --build build/ci
}
# The browser build and the node packages of its tests (headless Chromium,
# label web): frames against the desktop build's quadtree-shot, a bad
# configuration's fatal line against the desktop program's. puppeteer-core
# drives Debian's chromium. The packages are a step of their own, so that a
# failing npm (no network, say) is reported as what it is.
build_web() {
  scripts/web.sh --no-serve -DQTREE_WERROR=ON -DQTREE_DESKTOP_BUILD="$PWD/build/ci"
}
install_node_packages() {
  npm ci --no-audit --no-fund --loglevel=error
}
build_sanitize() {
  cmake -S . -B build/sanitize -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQTREE_WERROR=ON \
    -DQTREE_SANITIZE=ON -DQTREE_BENCH=OFF && cmake --build build/sanitize
}
# ThreadSanitizer over the tests whose code starts threads of its own (the floor's reader, whose
# second thread builds the tree while the first reads), with clang; a race fails its test.
build_tsan() {
  cmake -S . -B build/tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug \
    -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 \
    -DQTREE_WERROR=ON -DQTREE_TSAN=ON -DQTREE_BENCH=OFF && cmake --build build/tsan
}
build_fuzz() {
  cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 \
    -DQTREE_FUZZ=ON -DQTREE_TESTS=OFF -DQTREE_BENCH=OFF &&
    cmake --build build/fuzz --target fuzz_targets
}

step "installing what the tests need" deps scripts/deps.sh --test || finish
# The run command's configuration (no tests, no benchmarks) must configure too.
step "configuring build/ci-run (the run command's build)" configure-run \
  cmake -S . -B build/ci-run -G Ninja -DQTREE_TESTS=OFF -DQTREE_BENCH=OFF
step "building build/ci (warnings as errors)" build-ci build_ci && run_tests build/ci build/ci
step "building build/web (the browser version)" build-web build_web &&
  step "installing the web tests' node packages (npm ci)" npm-ci install_node_packages &&
  run_tests build/web build/web
step "building build/sanitize (AddressSanitizer and UndefinedBehaviorSanitizer)" build-sanitize \
  build_sanitize && run_tests build/sanitize build/sanitize
export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1"
# The bands' layout test starts no thread and would take minutes under ThreadSanitizer.
step "building build/tsan (ThreadSanitizer, the tests that start threads)" build-tsan build_tsan &&
  run_tests build/tsan build/tsan -E '^BandsTest[.]'
unset TSAN_OPTIONS

# A short fixed run of every fuzz target (fuzz/run.sh), when clang can link libFuzzer.
fuzz_probe='extern "C" int LLVMFuzzerTestOneInput(const unsigned char*, unsigned long) { return 0; }'
if ! echo "$fuzz_probe" | clang++-14 -x c++ -fsanitize=fuzzer -o /dev/null - 2>/dev/null; then
  echo "skipped fuzz: clang++-14 cannot link libFuzzer (its runtime is missing)"
  count 0 0 1
elif step "building build/fuzz (libFuzzer targets)" build-fuzz build_fuzz; then
  for exe in build/fuzz/fuzz/*_fuzz; do
    target=$(basename "$exe" _fuzz)
    step "fuzz: $target for 20 s" "fuzz-$target" fuzz/run.sh build/fuzz 20 "$target" &&
      count 1 0 0
  done
fi

finish
