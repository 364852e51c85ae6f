#!/usr/bin/env bash
# Frames while painting with the journal of unsaved edits, and what the journal costs a cell:
# runs the quadtree executable on a generated floor, switches edit mode on and paints for a while
# (drags, Shift-drag rectangles, undos and redos), then kills it with SIGKILL, starts it again and
# takes the cells it recovers from its logger line. Reports the frame intervals while painting
# (p50, p99, max, how many passed 25 ms) and the journal's bytes against the cells it recovered,
# on the file floor and on the quadtree floor.
#
#   bench/journal_frames.sh [-s side] [-k map|random] [-x executable] [-t seconds]
set -euo pipefail
cd "$(dirname "$0")/.."

side=4096
kind=random
exe=build/ci/cmd/quadtree
seconds=20
while getopts "s:k:x:t:" opt; do
  case $opt in
    s) side=$OPTARG ;;
    k) kind=$OPTARG ;;
    x) exe=$OPTARG ;;
    t) seconds=$OPTARG ;;
    *) exit 2 ;;
  esac
done
if [[ -z "${DISPLAY:-}" ]]; then
  exec xvfb-run -a -s "-screen 0 1600x1200x24 -noreset" "$0" -s "$side" -k "$kind" -x "$exe" -t "$seconds"
fi
make_floor=$(dirname "$(dirname "$exe")")/bench/bench_make_floor
[[ -x "$exe" && -x "$make_floor" ]] || { echo "needs $exe and $make_floor (build them)" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$make_floor" "$kind" "$side" 7 "$work/floor.original"

for floorKind in 1 2; do
  cp "$work/floor.original" "$work/floor.txt"
  rm -f "$work/.floor.txt.qtj"
  cat >"$work/config.json" <<EOF
{"NumTileX": 20, "NumTileY": 15, "TileSize": 16, "NumCharacterAnimImages": 4,
 "NumFramePerCharacterAnimImage": 5, "NumTileForDebug": 5, "CameraMode": 0, "FloorKind": $floorKind,
 "FloorFile": "floor.txt"}
EOF
  log="$work/frames-$floorKind"
  (cd "$work" && QUADTREE_FRAME_LOG=$log exec "$OLDPWD/$exe" -config config.json 2>/dev/null) &
  pid=$!
  window=$(xdotool search --sync --pid "$pid" --name '^Quadtree$' | head -1)
  sleep 2
  xdotool mousemove --window "$window" 320 240
  xdotool windowfocus --sync "$window" 2>/dev/null || true
  sleep 0.5
  xdotool key e
  sleep 0.5
  began=$(date +%s.%N)
  end=$(python3 -c "print($began + $seconds)")
  n=0
  # The view's floor cells lie between window pixels (53, 13) and (583, 384) with the band on.
  while python3 -c "import sys, time; sys.exit(time.time() >= $end)"; do
    n=$((n + 1))
    y=$((30 + (n * 37) % 340))
    xdotool key $((n % 10))
    case $((n % 5)) in
      0) xdotool keydown shift mousemove --window "$window" 80 "$y" mousedown 1 \
           mousemove --window "$window" 400 $(((y + 120) % 360 + 15)) mouseup 1 keyup shift ;;
      1) xdotool key ctrl+z ;;
      2) xdotool key ctrl+y ;;
      *) xdotool mousemove --window "$window" 60 "$y" mousedown 1
         for x in 120 200 280 360 440 520; do
           xdotool mousemove --window "$window" "$x" $(((y + x / 4) % 360 + 15))
           sleep 0.03
         done
         xdotool mouseup 1 ;;
    esac
  done
  painted=$(date +%s.%N)
  sleep 1.5
  kill -9 "$pid"
  wait "$pid" 2>/dev/null || true
  bytes=$(stat -c %s "$work/.floor.txt.qtj")
  # Its edits: the records whose payload begins with 'E' (see docs/developing.md).
  edits=$(python3 - "$work/.floor.txt.qtj" <<'EOF'
import struct, sys
data = open(sys.argv[1], "rb").read()
at, edits = 8, 0
while at + 12 <= len(data):
    (length,) = struct.unpack_from("<I", data, at)
    if at + 12 + length > len(data):
        break
    edits += data[at + 12:at + 13] == b"E"
    at += 12 + length
print(edits)
EOF
)
  # A start: the journal's cells, from the line that says it recovered them.
  (cd "$work" && exec "$OLDPWD/$exe" -config config.json 2>"$work/start-$floorKind") &
  pid=$!
  xdotool search --sync --pid "$pid" --name '^Quadtree$' >/dev/null
  kill "$pid"
  wait "$pid" 2>/dev/null || true
  cells=$(grep -o 'recovered [0-9]* unsaved' "$work/start-$floorKind" | grep -o '[0-9]*' || echo 0)
  python3 - "$log" "$floorKind" "$began" "$painted" "$bytes" "$cells" "$n" "$edits" <<'EOF'
import sys, time
log, kind = sys.argv[1], sys.argv[2]
bytes_, cells, inputs, edits = (int(a) for a in sys.argv[5:9])
with open(log) as f:
    next(f)
    frames = [line.split() for line in f]
began = [float(fr[1]) for fr in frames]
# The painting's frames: all but the first 2.5 s (start, edit mode) and the last 1.5 s.
lo = next(i for i, b in enumerate(began) if b - began[0] > 3.0)
hi = next((i for i, b in enumerate(began) if b > began[-1] - 1.5), len(began) - 1)
gaps = sorted((b - a) * 1e3 for a, b in zip(began[lo:hi], began[lo + 1:hi + 1]))
pick = lambda q: gaps[min(len(gaps) - 1, int(q * len(gaps)))]
print(f"floor kind {kind}: {inputs} inputs over {len(gaps)} frames; intervals p50 {pick(0.5):.2f}"
      f" p99 {pick(0.99):.2f} max {gaps[-1]:.2f} ms, over 25 ms: {sum(g > 25 for g in gaps)};"
      f" journal {bytes_} bytes for {cells} cells recovered in {edits} edits:"
      f" 2 bytes a cell leave {(bytes_ - 2 * cells) / max(edits, 1):.1f} bytes an edit")
EOF
done
