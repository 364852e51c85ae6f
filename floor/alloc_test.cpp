// Counts heap allocations made while the floor refills its window: a tick
// must allocate nothing.
#include <gtest/gtest.h>

#include "configuration/configuration.hpp"
#include "floor/floor.hpp"
#include "tests/support/allocation_counter.hpp"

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
    const std::int64_t before = AllocationCount();
    for (std::int64_t cam = -80; cam < 200; ++cam) floor.Update(cam, cam / 2);
    EXPECT_EQ(AllocationCount() - before, 0) << "kind " << kind;
  }
  Global = saved;
}

}  // namespace
}  // namespace qtree::floor
