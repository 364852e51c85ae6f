#!/usr/bin/env bash
# Frames while filling: runs the quadtree executable on a generated floor, switches edit mode
# and the fill tool on, clicks a water cell of the sea and reports the frame intervals of the
# seconds that follow (p50, p99, max, and how many passed 25 ms), on the file floor and on the
# quadtree floor, with how long the fill took as the frame log saw it.
#
#   bench/fill_frames.sh [-s side] [-k map|blocks] [-x executable]
#
# The floor comes from bench_make_floor (beside the executable's build), seed 7; the default,
# a 16384 x 16384 map, takes a few seconds to make and 270 MB of disk in a temporary folder.
set -euo pipefail
cd "$(dirname "$0")/.."

side=16384
kind=map
exe=build/release/cmd/quadtree
while getopts "s:k:x:" opt; do
  case $opt in
    s) side=$OPTARG ;;
    k) kind=$OPTARG ;;
    x) exe=$OPTARG ;;
    *) exit 2 ;;
  esac
done
if [[ -z "${DISPLAY:-}" ]]; then
  exec xvfb-run -a -s "-screen 0 1600x1200x24 -noreset" "$0" -s "$side" -k "$kind" -x "$exe"
fi
make_floor=$(dirname "$(dirname "$exe")")/bench/bench_make_floor
[[ -x "$exe" && -x "$make_floor" ]] || { echo "needs $exe and $make_floor (build them)" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$make_floor" "$kind" "$side" 7 "$work/floor.txt"

for floorKind in 1 2; do
  cat >"$work/config.json" <<EOF
{"NumTileX": 20, "NumTileY": 15, "TileSize": 16, "NumCharacterAnimImages": 4,
 "NumFramePerCharacterAnimImage": 5, "NumTileForDebug": 5, "CameraMode": 0, "FloorKind": $floorKind,
 "FloorFile": "floor.txt"}
EOF
  # The camera starts on the floor's centre (the quadtree floor's, which keeps no rows, on
  # (0, 0)): the view's top-left cell, and a water cell in view to click.
  read -r cell_x cell_y < <(python3 - "$work/floor.txt" "$floorKind" "$side" <<'EOF'
import sys
path, kind, side = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
with open(path, "rb") as f:
    rows = [f.readline() for _ in range(side)]
cx, cy = (0, 0) if kind == 2 else (len(rows[0].rstrip(b"\r\n")) // 2, len(rows) // 2)
left, top = cx - 10, cy - 7
for vy in range(12):
    for vx in range(20):
        x, y = left + vx, top + vy
        if 0 <= y < len(rows) and 0 <= x < len(rows[y]) and rows[y][x:x + 1] == b"4":
            print(vx, vy)
            sys.exit()
print(-1, -1)
EOF
)
  if ((cell_x < 0)); then
    echo "floor kind $floorKind: no water in the first view" >&2
    continue
  fi
  echo "floor kind $floorKind: clicking view cell $cell_x, $cell_y" >&2
  log="$work/frames-$floorKind"
  (cd "$work" && QUADTREE_FRAME_LOG=$log exec "$OLDPWD/$exe" -config config.json 2>/dev/null) &
  pid=$!
  window=$(xdotool search --sync --pid "$pid" --name '^Quadtree$' | head -1)
  sleep 2
  # Without a window manager the keys go where the pointer is. Edit mode's band lies below the
  # view: the 320 x 290 logical screen is shown 480 / 290 times over, centred.
  xdotool mousemove --window "$window" 320 240
  xdotool windowfocus --sync "$window" 2>/dev/null || true
  sleep 0.5
  xdotool key e f 5
  sleep 0.5
  read -r at_x at_y < <(python3 -c "s = 480 / 290; left = int((640 - 320 * s) / 2)
print(int(left + ($cell_x * 16 + 8) * s), int(($cell_y * 16 + 8) * s))")
  xdotool mousemove --window "$window" "$at_x" "$at_y"
  clicked=$(date +%s.%N)
  xdotool click 1
  sleep 5
  kill "$pid"
  wait "$pid" 2>/dev/null || true
  python3 - "$log" "$floorKind" <<'EOF'
import sys
log, kind = sys.argv[1], sys.argv[2]
with open(log) as f:
    next(f)
    frames = [line.split() for line in f]
began = [float(fr[1]) for fr in frames]
work = [float(fr[3]) for fr in frames]
# The fill's ticks are the frames whose work passed 4 ms, after the first second (which warms
# up); the intervals from 1 s before the first of them to 1 s after the last.
busy = [i for i, w in enumerate(work) if w > 4.0 and i >= 60]
if not busy:
    print(f"floor kind {kind}: no frame worked over 4 ms ({len(work)} frames, most {max(work[60:] or [0]):.2f} ms)")
    sys.exit()
lo = max(0, busy[0] - 60)
hi = min(len(began) - 1, busy[-1] + 60)
gaps = sorted((b - a) * 1e3 for a, b in zip(began[lo:hi], began[lo + 1:hi + 1]))
pick = lambda q: gaps[min(len(gaps) - 1, int(q * len(gaps)))]
print(f"floor kind {kind}: fill over {len(busy)} frames, {began[busy[-1]] - began[busy[0]]:.3f} s;"
      f" intervals p50 {pick(0.5):.2f} p99 {pick(0.99):.2f} max {gaps[-1]:.2f} ms,"
      f" over 25 ms: {sum(g > 25 for g in gaps)} of {len(gaps)};"
      f" busiest frame's work {max(work[i] for i in busy):.2f} ms")
EOF
done
