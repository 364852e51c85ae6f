#!/usr/bin/env bash
# Frame timing of the real program: runs the quadtree executable in a window
# for a while, idle or walking, and reports the frame intervals (p50, p99,
# max), frames per second, how many frames ran 0, 1, 2 or more ticks, and
# the CPU the process took, as a share of one core.
#
#   bench/frame_timing.sh [-s seconds] [-x executable] [scenario ...]
#
# Scenarios (default: idle walk):
#   idle         640 x 480 window (the logical screen twice over), no key held
#   walk         640 x 480 window, the right arrow held: the character walks
#                and the floor scrolls under it
#   idle-320     320 x 240 window (once over)
#   idle-1280    1280 x 960 window (four times over)
#   idle-800     800 x 600 window (a fractional 2.5 times over)
#
# The program writes its frame times when QUADTREE_FRAME_LOG names a file;
# see engine/frame_log.hpp (a setuid, setgid or file-capability copy ignores
# the variable). Without a DISPLAY the script runs itself under
# xvfb-run. The load average is printed with every figure: on a busy machine
# the figures say more about the machine than about the program.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=60
exe=build/release/cmd/quadtree
while getopts "s:x:" opt; do
  case $opt in
    s) seconds=$OPTARG ;;
    x) exe=$OPTARG ;;
    *) exit 2 ;;
  esac
done
shift $((OPTIND - 1))
scenarios=("$@")
((${#scenarios[@]})) || scenarios=(idle walk)

if [[ -z "${DISPLAY:-}" ]]; then
  exec xvfb-run -a -s "-screen 0 1600x1200x24 -noreset" "$0" -s "$seconds" -x "$exe" "${scenarios[@]}"
fi
[[ -x "$exe" ]] || { echo "no executable at $exe (build it, or give -x)" >&2; exit 1; }
for tool in xdotool python3; do
  command -v $tool >/dev/null || { echo "needs $tool (apt-get install $tool)" >&2; exit 1; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The grid floor has no edge: the character walks right for as long as the run.
cat >"$work/config.json" <<'EOF'
{"NumTileX": 20, "NumTileY": 15, "TileSize": 16, "NumCharacterAnimImages": 4,
 "NumFramePerCharacterAnimImage": 5, "NumTileForDebug": 5, "CameraMode": 1, "FloorKind": 0}
EOF

cpuTicks() { awk '{print $14 + $15}' "/proc/$1/stat"; }

run() {
  local name=$1 size=$2 key=$3
  local log="$work/$name.frames"
  QUADTREE_FRAME_LOG=$log "$exe" -config "$work/config.json" 2>/dev/null &
  local pid=$!
  local window
  window=$(xdotool search --sync --pid "$pid" --name '^Quadtree$' | head -1)
  [[ $size == 640x480 ]] || xdotool windowsize "$window" "${size%x*}" "${size#*x}"
  sleep 2  # settle: the first frames compile shaders and fill caches
  [[ -z $key ]] || xdotool keydown "$key"
  local load t0 c0 t1 c1
  load=$(cut -d' ' -f1-3 /proc/loadavg)
  t0=$(date +%s.%N) c0=$(cpuTicks "$pid")
  sleep "$seconds"
  t1=$(date +%s.%N) c1=$(cpuTicks "$pid")
  [[ -z $key ]] || xdotool keyup "$key"
  kill "$pid"
  wait "$pid" 2>/dev/null || true
  python3 - "$log" "$name" "$size" "$load" "$t0" "$t1" "$c0" "$c1" "$(getconf CLK_TCK)" <<'EOF'
import sys
log, name, size, load, t0, t1, c0, c1, hz = sys.argv[1:]
wall = float(t1) - float(t0)
cpu = (int(c1) - int(c0)) / int(hz) / wall * 100
frames = []
try:
    with open(log) as f:
        next(f)
        frames = [line.split() for line in f]
except (OSError, StopIteration):
    pass
# The frames of the measured window only: from 2 s in, for its length.
start = float(frames[0][1]) if frames else 0
frames = [fr for fr in frames if 2.0 <= float(fr[1]) - start <= 2.0 + wall]
out = f"{name:10} {size:>9}  cpu {cpu:5.1f}% of a core"
if len(frames) > 2:
    began = [float(fr[1]) for fr in frames]
    gaps = sorted((b - a) * 1e3 for a, b in zip(began, began[1:]))
    pick = lambda q: gaps[min(len(gaps) - 1, int(q * len(gaps)))]
    fps = (len(began) - 1) / (began[-1] - began[0])
    ticks = {}
    for fr in frames:
        ticks[int(fr[2])] = ticks.get(int(fr[2]), 0) + 1
    other = sum(n for t, n in ticks.items() if t != 1)
    hist = " ".join(f"{t}:{n}" for t, n in sorted(ticks.items()))
    out += (f"  fps {fps:6.2f}  interval p50 {pick(0.5):6.2f} p99 {pick(0.99):6.2f}"
            f" max {gaps[-1]:6.2f} ms  ticks/frame {hist} (not one: {other / len(frames) * 1000:.1f}"
            f" per 1000)")
else:
    out += "  (no frame log)"
print(out + f"  load {load}")
EOF
}

for scenario in "${scenarios[@]}"; do
  case $scenario in
    idle) run idle 640x480 "" ;;
    walk) run walk 640x480 Right ;;
    idle-320) run idle-320 320x240 "" ;;
    idle-1280) run idle-1280 1280x960 "" ;;
    idle-800) run idle-800 800x600 "" ;;
    *) echo "unknown scenario $scenario" >&2; exit 2 ;;
  esac
done
