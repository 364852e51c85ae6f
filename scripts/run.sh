#!/usr/bin/env bash
# Builds Quadtree (release) and runs it with the configuration in config.json,
# or with the arguments given, e.g. scripts/run.sh -config examples/maze.json
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DQTREE_TESTS=OFF -DQTREE_BENCH=OFF >/dev/null
cmake --build build/release --target quadtree
if [[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" ]]; then
  echo "There is no display to open the Quadtree window on; run it on a desktop, or under a virtual one: xvfb-run -a scripts/run.sh" >&2
  exit 1
fi
exec build/release/cmd/quadtree "$@"
