#!/usr/bin/env bash
# Frames while saving: runs the quadtree executable on a generated floor, paints a cell in edit
# mode, presses Ctrl+S, paints again while the save runs, and reports the frame intervals from a
# second before Ctrl+S to a second after the file was replaced (p50, p99, max, and how many passed
# 25 ms), the frames drawn while it saved, how long the save took, and the busiest frame's work
# from Ctrl+S on (the frame log's busy_ms: the tick of Ctrl+S with its drawing and swap), on the
# file floor and on the quadtree floor.
#
#   bench/save_frames.sh [-s side] [-k map|random|blocks] [-x executable]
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
for tool in xdotool python3; do
  command -v $tool >/dev/null || { echo "needs $tool (apt-get install $tool)" >&2; exit 1; }
done

work=$(mktemp -d)
[[ -n "${KEEP:-}" ]] && echo "work folder $work" >&2
trap '[[ -n "${KEEP:-}" ]] || rm -rf "$work"' EXIT
"$make_floor" "$kind" "$side" 7 "$work/original.txt"

for floorKind in 1 2; do
  cp "$work/original.txt" "$work/floor.txt"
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
  python3 - "$window" "$work/floor.txt" "$log" "$floorKind" <<'EOF'
import os, subprocess, sys, time
window, path, log, kind = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4]
def xdo(*args):
    subprocess.run(["xdotool", *args], check=True)
# Without a window manager the keys go where the pointer is. Edit mode's band lies below the
# view: the 320 x 290 logical screen is shown 480 / 290 times over, centred.
# The log's clock counts from the loop's start: the moment a batch of lines reaches the file
# (every 64 frames, right after its last frame's work) ties it to ours, within a millisecond or
# two.
size = os.path.getsize(log)
while os.path.getsize(log) == size:
    time.sleep(0.0005)
flushed = time.monotonic()
with open(log) as f:
    last = f.read().splitlines()[-1].split()
offset = flushed - (float(last[1]) + float(last[3]) / 1e3)
xdo("mousemove", "--window", window, "320", "240")
subprocess.run(["xdotool", "windowfocus", "--sync", window], stderr=subprocess.DEVNULL)
time.sleep(0.5)
xdo("key", "e", "9")
time.sleep(0.5)
s = 480 / 290
left = int((640 - 320 * s) / 2)
at = lambda cx, cy: (str(int(left + (cx * 16 + 8) * s)), str(int((cy * 16 + 8) * s)))
xdo("mousemove", "--window", window, *at(12, 9))
xdo("click", "1")
time.sleep(0.5)
before = os.stat(path).st_ino
pressed = time.monotonic()
xdo("key", "ctrl+s")
# An edit while the save runs: it stays unsaved.
xdo("mousemove", "--window", window, *at(14, 10))
xdo("click", "1")
saved = None
while time.monotonic() - pressed < 60:
    try:
        if os.stat(path).st_ino != before:
            saved = time.monotonic()
            break
    except FileNotFoundError:
        pass
    time.sleep(0.005)
time.sleep(1)
print(pressed - offset, saved - offset if saved is not None else -1)
EOF
  kill "$pid"
  wait "$pid" 2>/dev/null || true
  # The cell painted before Ctrl+S is saved; the one painted while it saved is not.
  { cmp -l "$work/floor.txt" "$work/original.txt" || true; } | wc -l >"$work/changed-$floorKind"
done > "$work/moments"
i=0
for floorKind in 1 2; do
  i=$((i + 1))
  read -r pressed saved < <(sed -n "${i}p" "$work/moments")
  python3 - "$work/frames-$floorKind" "$floorKind" "$pressed" "$saved" "$(cat "$work/changed-$floorKind")" <<'EOF'
import sys
log, kind, pressed, saved = sys.argv[1], sys.argv[2], float(sys.argv[3]), float(sys.argv[4])
bytesChanged = sys.argv[5]
if saved < 0:
    print(f"floor kind {kind}: the file was not replaced within a minute")
    sys.exit()
with open(log) as f:
    next(f)
    frames = [line.split() for line in f]
began = [float(fr[1]) for fr in frames]
work = [float(fr[3]) for fr in frames]
span = [i for i, b in enumerate(began) if pressed - 1 <= b <= saved + 1]
gaps = sorted((began[i + 1] - began[i]) * 1e3 for i in span[:-1])
pick = lambda q: gaps[min(len(gaps) - 1, int(q * len(gaps)))]
during = sum(1 for b in began if pressed <= b <= saved)
after = [work[i] for i, b in enumerate(began) if pressed <= b <= saved + 1]
print(f"floor kind {kind}: saved {saved - pressed:.3f} s after Ctrl+S, {during} frames meanwhile;"
      f" intervals p50 {pick(0.5):.2f} p99 {pick(0.99):.2f} max {gaps[-1]:.2f} ms,"
      f" over 25 ms: {sum(g > 25 for g in gaps)} of {len(gaps)};"
      f" busiest frame's work {max(after):.2f} ms; bytes of the file changed: {bytesChanged}")
EOF
done
