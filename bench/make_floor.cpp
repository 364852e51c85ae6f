// Writes a generated floor file, for measuring the program's start on large
// floors without committing them:
//
//   bench_make_floor map|random|blocks <side> <seed> <path>
//   /usr/bin/time -v build/rel/cmd/quadtree -config big.json 2>/dev/null
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>

#include "bench/floor_files.hpp"

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: %s map|random|blocks <side> <seed> <path>\n", argv[0]);
    return 2;
  }
  const std::string kind = argv[1];
  const std::int64_t side = std::atoll(argv[2]);
  const std::uint64_t seed = std::strtoull(argv[3], nullptr, 10);
  if ((kind != "map" && kind != "random" && kind != "blocks") || side < 64) {
    std::fprintf(stderr, "%s: kind map, random or blocks, side at least 64\n", argv[0]);
    return 2;
  }
  // A byte a cell, and the text written a row at a time: a 65536 x 65536 floor takes 4 GiB
  // here, not 32 GiB of cells and 4 GiB of text more.
  const auto rows = kind == "map"      ? qtree::bench::mapFloor<std::int8_t>(side, seed)
                    : kind == "blocks" ? qtree::bench::blockFloor<std::int8_t>(side, seed)
                                       : qtree::bench::randomFloor<std::int8_t>(side, seed);
  std::ofstream out(argv[4], std::ios::binary);
  std::mt19937_64 rng(seed);
  std::string line;
  for (const auto& row : rows) {
    line.clear();
    qtree::bench::appendRowText(row, rng, line);
    out.write(line.data(), static_cast<std::streamsize>(line.size()));
  }
  return out ? 0 : 1;
}
