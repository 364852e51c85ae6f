#!/usr/bin/env bash
# Builds the browser version of Quadtree into build/web/ (index.html,
# quadtree.js, quadtree.wasm, quadtree.data) and serves that folder on
# 127.0.0.1, installing what is missing first.
#   scripts/web.sh                 build, then serve on http://127.0.0.1:8000/
#   scripts/web.sh --port 9000     serve on another port
#   scripts/web.sh --no-serve      only build
# Arguments of the form -DNAME=VALUE go to CMake (scripts/test.sh gives
# -DQTREE_WERROR=ON).
set -euo pipefail
cd "$(dirname "$0")/.."

serve=1
port=8000
cmake_args=()
while (($#)); do
  case "$1" in
    --no-serve) serve=0 ;;
    --port) port="$2"; shift ;;
    --port=*) port="${1#--port=}" ;;
    -D*) cmake_args+=("$1") ;;
    *) echo "usage: scripts/web.sh [--no-serve] [--port N] [-DNAME=VALUE ...]" >&2; exit 2 ;;
  esac
  shift
done

scripts/deps.sh --web
if command -v ccache >/dev/null; then
  cmake_args+=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
fi
emcmake cmake -S . -B build/web -G Ninja -DCMAKE_BUILD_TYPE=Release "${cmake_args[@]}" >/dev/null
cmake --build build/web
echo "build/web/ holds the page: index.html, quadtree.js, quadtree.wasm, quadtree.data"

if ((serve)); then
  echo "Serving http://127.0.0.1:$port/ (another configuration: http://127.0.0.1:$port/?config=examples/maze.json); Ctrl-C stops"
  exec python3 -m http.server "$port" --bind 127.0.0.1 --directory build/web
fi
