#!/usr/bin/env bash
# Makes every picture in docs/ that README.md shows, from the examples (and
# one generated floor, from bench_make_floor), with quadtree-shot (off-screen,
# under a virtual display) and quadtree-dump, and the browser build's page in
# headless Chromium (scripts/web.sh builds it). Builds the three tools first
# (release), unless QTREE_BUILD_DIR names a folder that already holds them.
set -euo pipefail
cd "$(dirname "$0")/.."

build="${QTREE_BUILD_DIR:-build/release}"
if [[ -z "${QTREE_BUILD_DIR:-}" ]]; then
  scripts/deps.sh --headless
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQTREE_TESTS=OFF -DQTREE_BENCH=ON >/dev/null
  cmake --build "$build" --target quadtree-shot quadtree-dump bench_make_floor
fi
mkdir -p docs
log=$(mktemp)
work=$(mktemp -d)
trap 'rm -rf "$log" "$work"' EXIT

# Runs a tool with its standard error (the floor reader's line per cell) kept
# aside, and shows it only when the tool fails.
quiet() {
  if ! "$@" 2>"$log"; then
    tail -n 20 "$log" >&2
    exit 1
  fi
}
shot() { quiet xvfb-run -a -s "-screen 0 1280x1024x24" "$build/tools/quadtree-shot" "$@"; }

# What scripts/run.sh opens on: the island's plaza, twice the size.
shot -config config.json -keys none:1 -scale 2 -o docs/island.png
# One step right, then D: the debug overlay, the mouse on a crossing of grid lines (they run through tile centres).
shot -config config.json -keys right:20,d:1,none:1 -cursor 120,72 -scale 2 -o docs/debug.png
# The quadtree floor's first frame: the character at floor (0, 0).
shot -config examples/quadtree.json -keys none:1 -scale 2 -o docs/corner-start.png
# The harbour's quadtree in the window: walked away from the corner, T pressed.
shot -config examples/quadtree.json -keys right:200,down:140,t:1,none:1 -scale 2 -o docs/tree-view.png
# H on the island: every key.
shot -config config.json -keys h:1,none:1 -scale 2 -o docs/help.png
# Painting there with the tree view on: E, sand chosen, a stroke dragged across the water; the
# leaves split down to the painted cells. The band and the legend lie below the view.
shot -config examples/quadtree.json \
  -keys right:200,down:140,t:1,e:1,1:1,lmb@168x56:1,lmb@264x56:1,lmb@264x120:1,none@264x120:1 \
  -scale 2 -o docs/editing.png
# The fill tool there: E, F, planks chosen, a click on the lake at the bottom left; its leaves
# take the planks whole, none split.
shot -config examples/quadtree.json \
  -keys right:200,down:140,t:1,e:1,f:1,3:1,none@40x200:1,lmb@40x200:1,none@40x200:2 \
  -scale 2 -o docs/fill.png
# A generated 4096 x 4096 map (seed 7) as the file floor in a 640 x 480 view, zoomed out to its
# deepest level, where it fits: the first deep level builds its tree, a frame says so. The white
# frame around the marked character is the view at level 0.
"$build/bench/bench_make_floor" map 4096 7 "$work/map.txt"
cat >"$work/map.json" <<EOF
{"NumTileX": 40, "NumTileY": 30, "TileSize": 16, "NumCharacterAnimImages": 4,
 "NumFramePerCharacterAnimImage": 5, "NumTileForDebug": 6, "CameraMode": 1, "FloorKind": 1,
 "FloorFile": "$work/map.txt"}
EOF
shot -config "$work/map.json" -keys "$(printf 'minus:1,none:2,%.0s' {1..10})none:3" -o docs/zoom-out.png
# The island at level 2, a cell 4 x 4 pixels (a quarter of level 0), the mouse on the plaza.
shot -config config.json -keys minus:1,none:2,minus:1,none:2 -cursor 166,118 -scale 2 \
  -o docs/island-zoom.png
# What the quadtree makes of the island: its leaves over the tiles at 1:1.
quiet "$build/tools/quadtree-dump" --png docs/quadtree.png examples/island.txt

# The browser build's page, wider than the screen's aspect: the island at twice its size between
# black bands, after two steps right.
scripts/web.sh --no-serve >/dev/null
[[ -d node_modules/puppeteer-core ]] || npm ci --no-audit --no-fund --loglevel=error
quiet node web/test/page_shot.mjs --site build/web --keys right,right --size 760x480 -o docs/web.png

ls -l docs/*.png
