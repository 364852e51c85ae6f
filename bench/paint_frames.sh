#!/usr/bin/env bash
# Frames while painting: runs the quadtree executable on a generated floor shown as a quadtree,
# switches edit mode on and paints for a while as a user does, drags of the brush and Shift
# drags of rectangles in changing values at random places of the view, then reports the frame
# intervals of the painting (p50, p99, max, and how many passed 25 ms) and the busiest frame's
# work.
#
#   bench/paint_frames.sh [-s seconds] [-n side] [-k random|map|blocks] [-x executable]
#
# The floor comes from bench_make_floor (beside the executable's build), seed 7; the default is
# a random 4096 x 4096 floor for 60 s. Without a DISPLAY the script runs itself under xvfb-run.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=60
side=4096
kind=random
exe=build/release/cmd/quadtree
while getopts "s:n:k:x:" opt; do
  case $opt in
    s) seconds=$OPTARG ;;
    n) side=$OPTARG ;;
    k) kind=$OPTARG ;;
    x) exe=$OPTARG ;;
    *) exit 2 ;;
  esac
done
if [[ -z "${DISPLAY:-}" ]]; then
  exec xvfb-run -a -s "-screen 0 1600x1200x24 -noreset" "$0" -s "$seconds" -n "$side" -k "$kind" -x "$exe"
fi
make_floor=$(dirname "$(dirname "$exe")")/bench/bench_make_floor
[[ -x "$exe" && -x "$make_floor" ]] || { echo "needs $exe and $make_floor (build them)" >&2; exit 1; }
exe=$(cd "$(dirname "$exe")" && pwd)/$(basename "$exe")
for tool in xdotool python3; do
  command -v $tool >/dev/null || { echo "needs $tool (apt-get install $tool)" >&2; exit 1; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$make_floor" "$kind" "$side" 7 "$work/floor.txt"
cat >"$work/config.json" <<'EOF2'
{"NumTileX": 20, "NumTileY": 15, "TileSize": 16, "NumCharacterAnimImages": 4,
 "NumFramePerCharacterAnimImage": 5, "NumTileForDebug": 5, "CameraMode": 0, "FloorKind": 2,
 "FloorFile": "floor.txt"}
EOF2
log="$work/frames"
(cd "$work" && QUADTREE_FRAME_LOG=$log exec "$exe" -config config.json 2>/dev/null) &
pid=$!
window=$(xdotool search --sync --pid "$pid" --name '^Quadtree$' | head -1)
sleep 3  # the floor loads, the first frames compile shaders and fill caches
# Without a window manager the keys go where the pointer is. Edit mode's band lies below the
# view: the 320 x 290 logical screen is shown 480 / 290 times over, centred.
xdotool mousemove --window "$window" 320 240
xdotool windowfocus --sync "$window" 2>/dev/null || true
sleep 0.5
xdotool key e
sleep 0.5
painted_from=$(date +%s.%N)
python3 - "$window" "$seconds" <<'EOF2'
import random, subprocess, sys, time
window, seconds = sys.argv[1], float(sys.argv[2])
rng = random.Random(11)
scale = 480 / 290
left = int((640 - 320 * scale) / 2)
def at(cx, cy):
    return str(int(left + (cx * 16 + 8) * scale)), str(int((cy * 16 + 8) * scale))
def xdo(*args):
    subprocess.run(["xdotool", *args], check=True)
end = time.monotonic() + seconds
strokes = 0
while time.monotonic() < end:
    xdo("key", str(rng.randrange(10)))
    rect = strokes % 3 == 2
    x, y = rng.randrange(20), rng.randrange(15)
    xdo("mousemove", "--window", window, *at(x, y))
    if rect:
        xdo("keydown", "shift")
    xdo("mousedown", "1")
    for _ in range(rng.randrange(4, 12)):
        x = min(19, max(0, x + rng.randrange(-4, 5)))
        y = min(14, max(0, y + rng.randrange(-3, 4)))
        xdo("mousemove", "--window", window, *at(x, y))
        time.sleep(0.02)
    xdo("mouseup", "1")
    if rect:
        xdo("keyup", "shift")
    strokes += 1
print(f"{strokes} strokes", file=sys.stderr)
EOF2
painted_to=$(date +%s.%N)
kill "$pid"
wait "$pid" 2>/dev/null || true
python3 - "$log" "$kind $side" <<'EOF2'
import sys
log, name = sys.argv[1], sys.argv[2]
with open(log) as f:
    next(f)
    frames = [line.split() for line in f]
began = [float(fr[1]) for fr in frames]
work = [float(fr[3]) for fr in frames]
# The painting's frames: from the first second after the start's warm-up to the last frame.
first = next(i for i, b in enumerate(began) if b >= began[0] + 4.0)
gaps = sorted((b - a) * 1e3 for a, b in zip(began[first:], began[first + 1:]))
pick = lambda q: gaps[min(len(gaps) - 1, int(q * len(gaps)))]
print(f"{name}: {len(gaps)} intervals over {began[-1] - began[first]:.1f} s;"
      f" p50 {pick(0.5):.2f} p99 {pick(0.99):.2f} max {gaps[-1]:.2f} ms,"
      f" over 25 ms: {sum(g > 25 for g in gaps)}; busiest frame's work {max(work[first:]):.2f} ms")
EOF2
