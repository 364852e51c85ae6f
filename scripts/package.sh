#!/usr/bin/env bash
# Builds the Debian package of Quadtree (release) in build/package and prints
# its path, installing what is missing first:
#   scripts/package.sh
#   sudo apt install ./build/package/quadtree_1.0.0_amd64.deb
# It holds quadtree, quadtree-dump and quadtree-shot in /usr/bin, and
# config.json, examples/, the README and the licence in /usr/share/quadtree.
# Its dependencies are the packages of the shared libraries the programs link.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/deps.sh --package
build=build/package
cmake_args=()
if command -v ccache >/dev/null; then
  cmake_args+=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
fi
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQTREE_TESTS=OFF -DQTREE_BENCH=OFF \
  "${cmake_args[@]}" >/dev/null
cmake --build "$build"
rm -f "$build"/*.deb
(cd "$build" && cpack -G DEB >/dev/null)
deb=$(ls "$build"/*.deb)
echo "$(cd "$(dirname "$deb")" && pwd)/$(basename "$deb")"
