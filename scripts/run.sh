#!/usr/bin/env bash
# Builds Quadtree (release) and runs it with the configuration in config.json,
# or with the arguments given, e.g. scripts/run.sh -config examples/maze.json
#
# Without a display it says so at once, then builds, writes a picture of the
# run (a short scripted walk, taken off-screen under a virtual display) and
# ends with status 1, naming the picture.
#
# QTREE_BUILD_DIR names a folder that already holds the built programs
# (cmd/quadtree, tools/quadtree-shot): nothing is installed or built then.
#
# The program runs in the repository root, but a relative configuration path
# that names a file from where the script was started is taken from there:
#   cd examples && ../scripts/run.sh -config maze.json
# The configuration's own FloorFile is still taken from the repository root.
set -euo pipefail
caller=$PWD
root=$(cd "$(dirname "$0")/.." && pwd)

# The program's option rules: -config x, -config=x, with one or two dashes;
# options end at the first argument that is not one, at "-" and after "--".
if [[ $caller != "$root" ]]; then
  args=()
  resolved=""
  options=1
  while (($#)); do
    arg=$1
    shift
    if ((options)); then
      case $arg in
        -config | --config)
          if (($#)); then
            value=$1
            shift
            if [[ $value != /* && -e $value ]]; then
              value=$caller/$value
              resolved=$value
            fi
            args+=("$arg" "$value")
            continue
          fi
          ;;
        -config=* | --config=*)
          value=${arg#*=}
          if [[ -n $value && $value != /* && -e $value ]]; then
            resolved=$caller/$value
            arg=${arg%%=*}=$resolved
          fi
          ;;
        -- | - | "" | [!-]*) options=0 ;;
      esac
    fi
    args+=("$arg")
  done
  set -- "${args[@]}"
  if [[ -n $resolved ]]; then
    echo "Quadtree runs in the repository root ($root), so the FloorFile of $resolved is taken" \
      "from there." >&2
  fi
fi
cd "$root"

headless=0
if [[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" ]]; then
  headless=1
  echo "No display here (DISPLAY is not set), so the Quadtree window cannot open." \
    "Building anyway, then writing a picture of this run instead." >&2
fi

build="${QTREE_BUILD_DIR:-build/release}"
if [[ -z "${QTREE_BUILD_DIR:-}" ]]; then
  # Taking the picture needs a virtual display.
  if ((headless)); then scripts/deps.sh --headless; else scripts/deps.sh; fi
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQTREE_TESTS=OFF -DQTREE_BENCH=OFF >/dev/null
  targets=(quadtree)
  if ((headless)); then targets+=(quadtree-shot); fi
  cmake --build "$build" --target "${targets[@]}"
fi

if ((!headless)); then
  exec "$build/cmd/quadtree" "$@"
fi

# The configuration the window would have used: the program's own option
# forms (-config x, -config=x, with one or two dashes).
config=config.json
args=("$@")
for ((i = 0; i < ${#args[@]}; i++)); do
  case "${args[i]}" in
    -config | --config) config="${args[i + 1]:-$config}" ;;
    -config=* | --config=*) config="${args[i]#*=}" ;;
  esac
done

picture="$(cd "$build" && pwd)/quadtree-run.png"
log=$(mktemp)
trap 'rm -f "$log"' EXIT
# Two steps right, one down, a rest; shown twice the size. What the tool says
# is kept aside and shown only if the picture fails.
if ! xvfb-run -a -s "-screen 0 1280x1024x24" "$build/tools/quadtree-shot" -config "$config" \
  -keys "none:10,right:40,down:20,none:10" -scale 2 -o "$picture" 2>"$log"; then
  tail -n 20 "$log" >&2
  echo "Could not take the picture either (see above)." >&2
  exit 1
fi
echo "The picture of this run is $picture ($config, after a short walk)." >&2
echo "To run the window itself under a virtual display, where nobody sees it (it runs until Ctrl-C):" >&2
echo "  xvfb-run -a scripts/run.sh${*:+ $*}" >&2
echo "To see and play it, run scripts/run.sh on a desktop." >&2
exit 1
