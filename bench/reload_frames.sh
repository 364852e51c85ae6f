#!/usr/bin/env bash
# Frames and memory while a floor file is reloaded: runs the quadtree executable on a generated
# floor under /usr/bin/time -v, replaces its file by rename with another of the same size (as
# editors and Ctrl+S replace it), and reports the frame intervals of the seconds that follow
# (p50, p99, max, how many passed 25 ms, the busiest frame's work), then the resident memory:
# before the change (the old floor), after the reload (the new one), the peak, and the peak's
# bound, the old floor plus the new one (before + after - the program on a one-cell floor).
# File floor and quadtree floor in turn.
#
#   bench/reload_frames.sh [-k map|random|column] [-s side] [-w seconds] [-f 1|2] [-e file]
#                          [-x executable]
#
# map and random come from bench_make_floor (beside the executable's build), seeds 7 and 8,
# side x side cells (default 16384: 270 MB of disk each). column is `side` rows of one cell
# (default 134217728, 2^27 rows: 268 MB each), 0s replaced by 1s. -w is how long the script
# waits after the change for the reload to be taken (default 8 s; give the column 30); -f runs
# one floor kind only (1 the file floor, 2 the quadtree floor); -e sends standard error, with the
# reader's line per character, to a file (default /dev/null, where the reader skips the lines).
set -euo pipefail
cd "$(dirname "$0")/.."

kind=map
side=
wait_s=8
kinds="1 2"
err=/dev/null
exe=build/release/cmd/quadtree
while getopts "k:s:w:f:e:x:" opt; do
  case $opt in
    k) kind=$OPTARG ;;
    s) side=$OPTARG ;;
    w) wait_s=$OPTARG ;;
    f) kinds=$OPTARG ;;
    e) err=$(realpath -m "$OPTARG") ;;
    x) exe=$OPTARG ;;
    *) exit 2 ;;
  esac
done
[[ -n $side ]] || { [[ $kind == column ]] && side=134217728 || side=16384; }
if [[ -z "${DISPLAY:-}" ]]; then
  exec xvfb-run -a -s "-screen 0 1600x1200x24 -noreset" "$0" -k "$kind" -s "$side" -w "$wait_s" -f "$kinds" -e "$err" -x "$exe"
fi
make_floor=$(dirname "$(dirname "$exe")")/bench/bench_make_floor
[[ -x "$exe" ]] || { echo "needs $exe (build it)" >&2; exit 1; }
for tool in xdotool python3 /usr/bin/time; do
  command -v $tool >/dev/null || { echo "needs $tool" >&2; exit 1; }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
case $kind in
  map | random)
    [[ -x "$make_floor" ]] || { echo "needs $make_floor (build it)" >&2; exit 1; }
    "$make_floor" "$kind" "$side" 7 "$work/a.txt"
    "$make_floor" "$kind" "$side" 8 "$work/b.txt"
    ;;
  column)
    # (yes ends by SIGPIPE, which pipefail would take for a failure.)
    head -n "$side" < <(yes 0) >"$work/a.txt"
    head -n "$side" < <(yes 1) >"$work/b.txt"
    ;;
  *) echo "unknown kind $kind" >&2; exit 2 ;;
esac
echo 0 >"$work/one.txt"

kib() { awk -v k="$1" '$1 == k":" {print $2}' "/proc/$2/status"; }

# Runs the program on `floor` (a name in $work) with floor kind $1; sets pid and timepid.
start() {
  cat >"$work/config.json" <<EOF
{"NumTileX": 20, "NumTileY": 15, "TileSize": 16, "NumCharacterAnimImages": 4,
 "NumFramePerCharacterAnimImage": 5, "NumTileForDebug": 5, "CameraMode": 1, "FloorKind": $1,
 "FloorFile": "floor.txt"}
EOF
  (cd "$work" && QUADTREE_FRAME_LOG=$work/frames exec /usr/bin/time -v -o "$work/time.txt" \
    "$OLDPWD/$exe" -config config.json 2>"$err") &
  timepid=$!
  pid=
  while [[ -z $pid ]]; do pid=$(pgrep -P "$timepid" || true); done
  xdotool search --sync --pid "$pid" --name '^Quadtree$' >/dev/null
  sleep 2
}
stop() {
  kill "$pid"
  wait "$timepid" 2>/dev/null || true
}

for floorKind in $kinds; do
  ln -f "$work/one.txt" "$work/floor.txt"
  start "$floorKind"
  base=$(kib VmRSS "$pid")
  stop

  ln -f "$work/a.txt" "$work/floor.txt"
  start "$floorKind"
  before=$(kib VmRSS "$pid")
  startPeak=$(kib VmHWM "$pid")
  ln -f "$work/b.txt" "$work/floor.new"
  mv "$work/floor.new" "$work/floor.txt"
  sleep "$wait_s"
  after=$(kib VmRSS "$pid")
  peak=$(kib VmHWM "$pid")
  stop
  timePeak=$(awk -F': ' '/Maximum resident set size/ {print $2}' "$work/time.txt")
  python3 - "$work/frames" "$floorKind" "$wait_s" "$base" "$before" "$after" "$peak" "$timePeak" "$startPeak" <<'EOF'
import sys
log, kind, wait_s = sys.argv[1], sys.argv[2], float(sys.argv[3])
base, before, after, peak, time_peak, start_peak = (int(v) / 1024 for v in sys.argv[4:10])
with open(log) as f:
    next(f)
    frames = [line.split() for line in f]
began = [float(fr[1]) for fr in frames]
work = [float(fr[3]) for fr in frames]
# The frames from the change (wait_s before the log's end) to the end.
lo = next(i for i, b in enumerate(began) if b >= began[-1] - wait_s)
gaps = sorted((b - a) * 1e3 for a, b in zip(began[lo:], began[lo + 1:]))
pick = lambda q: gaps[min(len(gaps) - 1, int(q * len(gaps)))]
bound = before + after - base
print(f"floor kind {kind}: {len(gaps)} intervals after the change: p50 {pick(0.5):.2f} p99 {pick(0.99):.2f}"
      f" max {gaps[-1]:.2f} ms, over 25 ms: {sum(g > 25 for g in gaps)};"
      f" busiest frame's work {max(work[lo:]):.2f} ms,"
      f" {began[max(range(lo, len(work)), key=lambda i: work[i])] - began[lo]:.2f} s after the change")
print(f"floor kind {kind}: resident MiB: one-cell floor {base:.1f}, before {before:.1f} (start-up's peak"
      f" {start_peak:.1f}), after {after:.1f},"
      f" peak {peak:.1f} (time -v {time_peak:.1f}), bound old + new {bound:.1f}:"
      f" {'within' if peak <= bound else 'OVER'}")
EOF
done
