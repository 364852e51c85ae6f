#!/usr/bin/env bash
# Installs the Debian 12 packages that building, running and testing Quadtree
# need, skipping those already there. Runs apt-get through sudo when not root.
#   scripts/deps.sh            building and running
#   scripts/deps.sh --headless also a virtual display (pictures without a desktop)
#   scripts/deps.sh --test     also everything the tests need
set -euo pipefail

packages=(
  g++ cmake ninja-build pkg-config
  libglfw3-dev libepoxy-dev libpng-dev nlohmann-json3-dev libgl1-mesa-dri
)
if [[ "${1:-}" == "--headless" ]]; then
  packages+=(xvfb xauth)
fi
if [[ "${1:-}" == "--test" ]]; then
  packages+=(libgtest-dev libgmock-dev libbenchmark-dev xvfb xauth xdotool x11-utils libx11-dev)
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
  sudo=()
  [[ $(id -u) -eq 0 ]] || sudo=(sudo)
  export DEBIAN_FRONTEND=noninteractive
  "${sudo[@]}" apt-get update -q
  "${sudo[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
