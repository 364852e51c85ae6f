// Counts heap allocations made while the floor refills its window: a tick
// must allocate nothing. This executable replaces the global operator new.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "configuration/configuration.hpp"
#include "floor/floor.hpp"

namespace {
std::atomic<long> allocations{0};
}  // namespace

void* operator new(std::size_t size) {
  allocations.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}
// Kept out of line: inlined into callers, the compiler would see free() meet
// operator new and warn about a mismatch that is not one.
[[gnu::noinline]] void operator delete(void* p) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace qtree::floor {
namespace {

using configuration::Global;

TEST(FloorAllocations, UpdateAllocatesNothing) {
  const configuration::Configuration saved = Global;
  Global.NumTileX = 64;
  Global.NumTileY = 48;
  Global.ScreenCenterTileX = 32;
  Global.ScreenCenterTileY = 24;
  quadtree::Rows rows(100);
  for (std::size_t y = 0; y < rows.size(); ++y) {
    rows[y].resize(80 + y % 7);
    for (std::size_t x = 0; x < rows[y].size(); ++x) {
      rows[y][x] = static_cast<std::int64_t>((x * 7 + y * 3) % 5);
    }
  }
  for (std::int64_t kind : {0, 1, 2, 7}) {
    Global.FloorKind = kind;
    Floor floor;
    floor.content.assign(48, std::vector<std::int64_t>(64, 0));
    floor.fullContent = rows;
    floor.quadtreeContent = quadtree::MakeFromRows(rows);
    const long before = allocations.load();
    for (std::int64_t cam = -80; cam < 200; ++cam) floor.Update(cam, cam / 2);
    EXPECT_EQ(allocations.load() - before, 0) << "kind " << kind;
  }
  EXPECT_GT(allocations.load(), 0) << "the counting operator new is not in use";
  Global = saved;
}

}  // namespace
}  // namespace qtree::floor
