#!/usr/bin/env bash
# The CPU a frame costs while a middle drag pans at the deepest level: the process's CPU time
# (all its threads, the GL driver's included, from /proc/PID/stat) over the frames the frame log
# counts in that time. Compare with the one-pass GLFW peer walking in the same 1280 x 960 window
# (../shared/peers/run_render.py --scenarios walk): the CPU a whole new picture costs there.
#
#   bench/pan_cpu.sh [-x executable] [-s seconds] FLOOR_FILE FLOOR_KIND ...
#
# Each FLOOR_FILE is shown as FLOOR_KIND (1 the file floor, 2 the quadtree floor) in a 40 x 30
# view of 16-pixel tiles scaled twice, zoomed out to its deepest level, then panned back and
# forth for `seconds` (default 10).
set -euo pipefail
cd "$(dirname "$0")/.."
exe=build/release/cmd/quadtree
seconds=10
while getopts "x:s:" opt; do
  case $opt in
    x) exe=$OPTARG ;;
    s) seconds=$OPTARG ;;
    *) exit 2 ;;
  esac
done
shift $((OPTIND - 1))
(($# >= 2)) || { sed -n 2,12p "$0"; exit 2; }
if [[ -z "${DISPLAY:-}" ]]; then
  exec xvfb-run -a -s "-screen 0 1600x1200x24 -noreset" "$0" -x "$exe" -s "$seconds" "$@"
fi
exe=$(realpath "$exe")
work=${PAN_CPU_KEEP:-$(mktemp -d)}
[[ -n "${PAN_CPU_KEEP:-}" ]] || trap 'rm -rf "$work"' EXIT
cpu() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }
hz=$(getconf CLK_TCK)
while (($# >= 2)); do
  floor=$(realpath "$1") kind=$2
  shift 2
  cat >"$work/config.json" <<EOF2
{"NumTileX": 40, "NumTileY": 30, "TileSize": 16, "NumCharacterAnimImages": 4,
 "NumFramePerCharacterAnimImage": 5, "NumTileForDebug": 5, "CameraMode": 0, "FloorKind": $kind,
 "FloorFile": "$floor"}
EOF2
  log="$work/frames"
  QUADTREE_FRAME_LOG=$log "$exe" -config "$work/config.json" >/dev/null 2>&1 &
  pid=$!
  window=$(xdotool search --sync --pid "$pid" --name '^Quadtree$' | head -1)
  xdotool windowsize "$window" 1280 960
  sleep 2
  xdotool mousemove --window "$window" 640 480
  xdotool click --repeat 24 --delay 50 5  # to the deepest level, which builds what it needs
  sleep 3
  moves=()
  for i in $(seq 30); do moves+=(mousemove_relative -- 12 8 sleep 0.016); done
  for i in $(seq 30); do moves+=(mousemove_relative -- -12 -8 sleep 0.016); done
  xdotool mousedown 2
  frames0=$(grep -c '^[0-9]' "$log" || true)
  c0=$(cpu "$pid")
  t0=$(date +%s.%N)
  end=$(python3 -c "import time; print(time.time() + $seconds)")
  while python3 -c "import sys, time; sys.exit(time.time() > $end)"; do xdotool "${moves[@]}"; done
  c1=$(cpu "$pid")
  t1=$(date +%s.%N)
  frames1=$(grep -c '^[0-9]' "$log" || true)
  xdotool mouseup 2
  kill "$pid"
  wait "$pid" 2>/dev/null || true
  python3 - "$floor" "$kind" "$c0" "$c1" "$t0" "$t1" "$frames0" "$frames1" "$hz" <<'PY'
import sys
floor, kind, c0, c1, t0, t1, f0, f1, hz = sys.argv[1:]
cpu = (float(c1) - float(c0)) / float(hz)
wall = float(t1) - float(t0)
frames = int(f1) - int(f0)
print(f"{floor} kind {kind}: {frames} frames in {wall:.1f} s ({frames / wall:.1f} a second), "
      f"CPU {cpu / wall * 100:.1f} % of a core, {cpu / max(frames, 1) * 1000:.2f} ms a frame")
PY
done
