#!/usr/bin/env bash
# Installs the Debian 12 packages that building, running and testing Quadtree
# need, skipping those already there. Runs apt-get through sudo when not root.
#   scripts/deps.sh            building and running
#   scripts/deps.sh --headless also a virtual display (pictures without a desktop)
#   scripts/deps.sh --test     also everything the tests need
#   scripts/deps.sh --web      only what the browser build and its tests need
#   scripts/deps.sh --package  also what making the Debian package needs
set -euo pipefail

packages=(
  g++ cmake ninja-build pkg-config
  libglfw3-dev libepoxy-dev libpng-dev nlohmann-json3-dev libgl1-mesa-dri libx11-dev
)
if [[ "${1:-}" == "--web" ]]; then
  # The WebAssembly build (emscripten with its prebuilt system libraries, the
  # header-only JSON and PNG readers), a browser for its tests and node to
  # drive it. The sheets are decoded by stb_image there: libpng is not built
  # for the web.
  packages=(cmake ninja-build emscripten nlohmann-json3-dev libstb-dev chromium python3)
  # Any node of version 18 or later will do; some builds of it bring npm along
  # and refuse Debian's npm package.
  command -v node >/dev/null || packages+=(nodejs)
  command -v npm >/dev/null || packages+=(npm)
fi
if [[ "${1:-}" == "--headless" ]]; then
  # The pictures' generated floor comes from a benchmark's tool.
  packages+=(xvfb xauth libbenchmark-dev)
fi
# cpack finds the package's dependencies with dpkg-shlibdeps, and the programs among the files with
# file.
package_tools=(dpkg-dev file)
if [[ "${1:-}" == "--package" ]]; then
  packages+=("${package_tools[@]}")
fi
if [[ "${1:-}" == "--test" ]]; then
  # The package test makes the package.
  packages+=("${package_tools[@]}")
  packages+=(libgtest-dev libgmock-dev libbenchmark-dev xvfb xauth xdotool x11-utils)
  # Start-up tests: counting the program's execs, and a copy with a file capability.
  packages+=(strace libcap2-bin)
  # scripts/test.sh reads ctest's results with a Python script.
  packages+=(python3)
  # The fuzz targets: clang 14 and its runtime libraries, libFuzzer among them.
  packages+=(clang-14 libclang-rt-14-dev)
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}"
  # sudo resets the environment, so the setting that keeps apt-get from asking questions goes
  # through env on its command line.
  as_root=(env DEBIAN_FRONTEND=noninteractive)
  if [[ $(id -u) -ne 0 ]]; then
    if ! command -v sudo >/dev/null; then
      echo "scripts/deps.sh: these packages are missing and installing them needs root, but sudo is" \
        "not installed. Run this script as root (for example: su -c '$0 $*'), or install sudo" \
        "and add yourself to the sudo group, then run it again." >&2
      exit 1
    fi
    as_root=(sudo "${as_root[@]}")
  fi
  "${as_root[@]}" apt-get update -q
  "${as_root[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
