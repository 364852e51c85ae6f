// Writes a generated floor file, for measuring the program's start on large
// floors without committing them:
//
//   bench_make_floor map|random <side> <seed> <path>
//   /usr/bin/time -v build/rel/cmd/quadtree -config big.json 2>/dev/null
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "bench/floor_files.hpp"

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: %s map|random <side> <seed> <path>\n", argv[0]);
    return 2;
  }
  const std::string kind = argv[1];
  const std::int64_t side = std::atoll(argv[2]);
  const std::uint64_t seed = std::strtoull(argv[3], nullptr, 10);
  if ((kind != "map" && kind != "random") || side < 64) {
    std::fprintf(stderr, "%s: kind map or random, side at least 64\n", argv[0]);
    return 2;
  }
  const auto rows =
      kind == "map" ? qtree::bench::mapFloor(side, seed) : qtree::bench::randomFloor(side, seed);
  std::ofstream out(argv[4], std::ios::binary);
  out << qtree::bench::floorText(rows, seed);
  return out ? 0 : 1;
}
