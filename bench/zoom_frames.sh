#!/usr/bin/env bash
# Frames while zooming and panning: runs the quadtree executable on generated floors in a
# 1280 x 960 window (40 x 30 tiles of 16, twice over) and reports the frame intervals (fps,
# p50, p99, max, how many passed 25 ms) and the loop's work a frame, first while the wheel
# zooms out to the deepest level and back in, again and again, then while a middle drag pans
# back and forth at each level from 0 to the deepest.
#
#   bench/zoom_frames.sh [-x executable] [-z seconds] [floor ...]
#
# Floors (default: all three), made by bench_make_floor (beside the executable's build),
# seed 7, in a temporary folder:
#   map65536q     a 65536 x 65536 map on the quadtree floor (4 GiB of text, minutes to make)
#   random16384q  a 16384 x 16384 random floor on the quadtree floor (256 MiB)
#   map4096f      a 4096 x 4096 map on the file floor (16 MiB)
# -z: how long the zooming goes on (default 20 s). The load average is printed with the
# figures: on a busy machine they say more about the machine than about the program.
set -euo pipefail
cd "$(dirname "$0")/.."

exe=build/release/cmd/quadtree
zoomSeconds=20
while getopts "x:z:" opt; do
  case $opt in
    x) exe=$OPTARG ;;
    z) zoomSeconds=$OPTARG ;;
    *) exit 2 ;;
  esac
done
shift $((OPTIND - 1))
floors=("$@")
((${#floors[@]})) || floors=(map65536q random16384q map4096f)
if [[ -z "${DISPLAY:-}" ]]; then
  exec xvfb-run -a -s "-screen 0 1600x1200x24 -noreset" "$0" -x "$exe" -z "$zoomSeconds" "${floors[@]}"
fi
make_floor=$(dirname "$(dirname "$exe")")/bench/bench_make_floor
[[ -x "$exe" && -x "$make_floor" ]] || { echo "needs $exe and $make_floor (build them)" >&2; exit 1; }
for tool in xdotool python3; do
  command -v $tool >/dev/null || { echo "needs $tool (apt-get install $tool)" >&2; exit 1; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Seconds since the window appeared, for the phases' marks.
since() { python3 -c "import sys; print(f'{float(sys.argv[1]) - float(sys.argv[2]):.3f}')" "$(date +%s.%N)" "$1"; }

for floor in "${floors[@]}"; do
  case $floor in
    map65536q) kind=map side=65536 floorKind=2 ;;
    random16384q) kind=random side=16384 floorKind=2 ;;
    map4096f) kind=map side=4096 floorKind=1 ;;
    *) echo "unknown floor $floor" >&2; exit 2 ;;
  esac
  rm -f "$work/floor.txt"
  "$make_floor" "$kind" "$side" 7 "$work/floor.txt"
  cat >"$work/config.json" <<EOF2
{"NumTileX": 40, "NumTileY": 30, "TileSize": 16, "NumCharacterAnimImages": 4,
 "NumFramePerCharacterAnimImage": 5, "NumTileForDebug": 5, "CameraMode": 0, "FloorKind": $floorKind,
 "FloorFile": "floor.txt"}
EOF2
  log="$work/frames-$floor"
  marks="$work/marks-$floor"
  : >"$marks"
  (cd "$work" && QUADTREE_FRAME_LOG=$log exec "$OLDPWD/$exe" -config config.json 2>/dev/null) &
  pid=$!
  window=$(xdotool search --sync --pid "$pid" --name '^Quadtree$' | head -1)
  shown=$(date +%s.%N)
  xdotool windowsize "$window" 1280 960
  sleep 2  # settle: the first frames compile shaders and fill caches
  xdotool mousemove --window "$window" 640 480
  # The first zoom out to the deepest level makes the pictures (and on the file floor builds
  # the tree); it is not measured.
  xdotool click --repeat 24 --delay 50 5
  sleep 3
  xdotool click --repeat 24 --delay 50 4
  sleep 1
  echo "zoom $(since "$shown")" >>"$marks"
  end=$(python3 -c "import time; print(time.time() + $zoomSeconds)")
  while python3 -c "import sys, time; sys.exit(time.time() > $end)"; do
    xdotool click --repeat 12 --delay 60 5
    xdotool click --repeat 12 --delay 60 4
  done
  echo "end $(since "$shown")" >>"$marks"
  sleep 0.5
  # Panning: Home (level 0 around the camera), then a level deeper after each pan, to 12 (the
  # 65536² floor's deepest; a shallower floor repeats its deepest).
  xdotool key Home
  moves=()
  for i in $(seq 30); do moves+=(mousemove_relative -- 12 8 sleep 0.016); done
  for i in $(seq 30); do moves+=(mousemove_relative -- -12 -8 sleep 0.016); done
  for level in $(seq 0 12); do
    sleep 1  # the level's first picture, drawn whole, stays out of the pan's figures
    xdotool mousemove --window "$window" 640 480
    echo "pan$level $(since "$shown")" >>"$marks"
    xdotool mousedown 2 "${moves[@]}" "${moves[@]}" mouseup 2
    echo "end $(since "$shown")" >>"$marks"
    xdotool key minus
  done
  kill "$pid"
  wait "$pid" 2>/dev/null || true
  python3 - "$log" "$marks" "$floor" "$(cut -d' ' -f1-3 /proc/loadavg)" <<'EOF2'
import sys
log, marks, floor, load = sys.argv[1:]
with open(log) as f:
    next(f)
    frames = [line.split() for line in f]
began = [float(fr[1]) for fr in frames]
busy = [float(fr[3]) for fr in frames]
start = began[0]
phases, name, since = [], None, None
for line in open(marks):
    label, at = line.split()
    if label == "end" and name is not None:
        phases.append((name, since, float(at)))
        name = None
    else:
        name, since = label, float(at)
print(f"{floor} (load {load})")
for name, t0, t1 in phases:
    # A little inside the marks: xdotool's start and the loop's clock are not the same.
    idx = [i for i, b in enumerate(began) if t0 + 0.1 <= b - start <= t1 - 0.1]
    if len(idx) < 3:
        continue
    b = [began[i] for i in idx]
    gaps = sorted((y - x) * 1e3 for x, y in zip(b, b[1:]))
    pick = lambda q: gaps[min(len(gaps) - 1, int(q * len(gaps)))]
    fps = (len(b) - 1) / (b[-1] - b[0])
    over = sum(g > 25 for g in gaps)
    work = sorted(busy[i] for i in idx)
    print(f"  {name:6} fps {fps:6.2f}  interval p50 {pick(0.5):5.2f} p99 {pick(0.99):5.2f}"
          f" max {gaps[-1]:6.2f} ms  over 25 ms: {over} of {len(gaps)} ({100 * over / len(gaps):.2f} %)"
          f"  work p50 {work[len(work) // 2]:.2f} max {work[-1]:.2f} ms")
EOF2
done
