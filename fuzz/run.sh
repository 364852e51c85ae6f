#!/usr/bin/env bash
# Runs fuzz targets for a fixed time each: first every regression input once, then fuzzing from
# the seed corpus (copied, so the repository's corpus stays as it is). A crash, a leak, undefined
# behaviour or a failed check ends the script with a failure; the input that found it is kept in
# <build dir>/fuzz-artifacts.
#
#   fuzz/run.sh <build dir> <seconds per target> [target...]   (default: every target)
set -euo pipefail
cd "$(dirname "$0")/.."
build=$1
seconds=$2
shift 2
targets=("$@")
((${#targets[@]})) || targets=(configuration flags reader png quadtree)

artifacts="$build/fuzz-artifacts"
mkdir -p "$artifacts"
for target in "${targets[@]}"; do
  exe="$build/fuzz/${target}_fuzz"
  options=(-timeout=30 -print_final_stats=1 "-artifact_prefix=$artifacts/$target-")
  # The floor file reader stops at lines longer than 64 KiB: let inputs grow past that.
  [[ $target == reader ]] && options+=(-max_len=70000)
  if compgen -G "fuzz/regressions/$target/*" >/dev/null; then
    "$exe" "${options[@]}" fuzz/regressions/"$target"/*
  fi
  work=$(mktemp -d)
  cp -r "fuzz/corpus/$target/." "$work/"
  log="$artifacts/$target.log"
  echo "fuzz: $target for $seconds s"
  status=0
  "$exe" "${options[@]}" -max_total_time="$seconds" "$work" >"$log" 2>&1 || status=$?
  rm -rf "$work"
  if ((status != 0)); then
    tail -n 40 "$log" >&2
    echo "fuzz: $target failed (status $status); the input is in $artifacts" >&2
    exit 1
  fi
  grep -E '^#[0-9]+[[:space:]]+DONE' "$log" || true
done
