#include "quadtree/region_fill.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "quadtree/colours.hpp"
#include "quadtree/test_canonical.hpp"
#include "quadtree/test_colours.hpp"

namespace qtree::quadtree {
namespace {

using testing::expectSameAsMade;
using testing::FloodFill;

// Ragged rows of few values, so that regions are large, wind around each other and hold holes;
// now and then blocks of one value at aligned places, so that leaves are large.
Rows randomRows(std::mt19937_64& rng) {
  const auto pick = [&rng](std::int64_t lo, std::int64_t hi) {
    return std::uniform_int_distribution<std::int64_t>(lo, hi)(rng);
  };
  Rows rows(static_cast<std::size_t>(pick(1, 48)));
  const std::int64_t width = pick(1, 48);
  const bool ragged = pick(0, 1) == 0;
  const std::int64_t kinds = pick(1, 3);
  for (auto& row : rows) {
    row.resize(static_cast<std::size_t>(ragged ? pick(0, width) : width));
    for (auto& cell : row) cell = pick(0, 3) == 0 ? pick(0, kinds) : 0;
  }
  for (std::int64_t n = pick(0, 5); n > 0; --n) {
    const std::int64_t side = std::int64_t{1} << pick(1, 4);
    const std::int64_t x0 = side * pick(0, 48 / side), y0 = side * pick(0, 48 / side);
    const std::int64_t v = pick(0, kinds);
    for (std::int64_t y = y0; y < y0 + side && y < static_cast<std::int64_t>(rows.size()); ++y) {
      auto& row = rows[static_cast<std::size_t>(y)];
      for (std::int64_t x = x0; x < x0 + side && x < static_cast<std::int64_t>(row.size()); ++x) {
        row[static_cast<std::size_t>(x)] = v;
      }
    }
  }
  return rows;
}

TEST(RegionFillTest, FillsUndoesAndRedoesAsAFloodFillOfTheRows) {
  std::mt19937_64 rng(33);
  const auto pick = [&rng](std::int64_t lo, std::int64_t hi) {
    return std::uniform_int_distribution<std::int64_t>(lo, hi)(rng);
  };
  std::int64_t wholeFloors = 0, oneCell = 0, nothing = 0;
  for (int floor = 0; floor < 300; ++floor) {
    Rows rows = randomRows(rng);
    Quadtree tree = MakeFromRows(rows);
    for (int step = 0; step < 6; ++step) {
      const Rows before = rows;
      // Mostly inside the rows; now and then past a row's end or below the last row.
      const std::int64_t y = pick(0, static_cast<std::int64_t>(rows.size()));
      const std::int64_t x = pick(0, testing::widthOf(rows) + 1);
      const std::int64_t value = pick(0, 4);
      const std::int64_t changed = FloodFill(rows, x, y, value);
      const std::string what = "floor " + std::to_string(floor) + " step " + std::to_string(step) +
                               ": fill " + std::to_string(x) + "," + std::to_string(y) + " with " +
                               std::to_string(value);
      RegionFill fill(tree, x, y, value);
      // Small steps, so that a fill spread over many frames is what is checked.
      const std::int64_t work = pick(0, 1) == 0 ? 1 << 20 : pick(1, 5);
      while (!fill.Step(work)) {
      }
      ASSERT_EQ(fill.Cells(), changed) << what;
      expectSameAsMade(tree, rows, what);
      if (::testing::Test::HasFatalFailure()) return;
      if (changed == 0) {
        ++nothing;
        EXPECT_EQ(fill.Leaves(), 0) << what;
        continue;
      }
      oneCell += changed == 1;
      std::int64_t cells = 0;
      for (const auto& row : before) cells += static_cast<std::int64_t>(row.size());
      wholeFloors += changed == cells;
      const std::int64_t old = fill.OldValue();
      EXPECT_EQ(old, before[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)]) << what;
      const BlockList blocks = fill.TakeBlocks();
      BlockPaint undo(tree, blocks, old);
      while (!undo.Step(pick(1, 4))) {
      }
      expectSameAsMade(tree, before, what + ", undone");
      BlockPaint(tree, blocks, value).Run();
      expectSameAsMade(tree, rows, what + ", redone");
      if (::testing::Test::HasFatalFailure()) return;
    }
  }
  // The cases that matter each came up.
  EXPECT_GT(wholeFloors, 20);
  EXPECT_GT(oneCell, 20);
  EXPECT_GT(nothing, 20);
}

TEST(RegionFillTest, MergesLeavesLargerThanACellInsideATile) {
  // A 16 x 16 floor of 0 with squares of other values: fills that make four equal leaves of
  // 2 x 2 or 4 x 4 cells inside an 8 x 8 tile, with no four equal cells among them, and the merge
  // going on above the tile.
  struct Square {
    std::int64_t x, y, side, value;
  };
  const struct {
    const char* name;
    std::vector<Square> squares;
    std::int64_t x, y, value;
  } cases[] = {
      {"2 x 2 leaves into 4 x 4, the one filled", {{0, 0, 4, 2}, {0, 0, 2, 1}}, 0, 0, 2},
      {"2 x 2 leaves into 4 x 4, the three filled", {{0, 0, 4, 2}, {0, 0, 2, 1}}, 2, 0, 1},
      {"4 x 4 leaves into the tile", {{8, 8, 8, 2}, {12, 8, 4, 1}}, 12, 8, 2},
      {"4 x 4 leaves into the whole floor", {{4, 4, 4, 1}}, 4, 4, 0},
      {"2 x 2 and 4 x 4 leaves into the tile",
       {{8, 0, 8, 3}, {8, 0, 4, 1}, {10, 4, 2, 1}},
       8,
       0,
       3},
  };
  for (const auto& c : cases) {
    Rows rows(16, std::vector<std::int64_t>(16, 0));
    for (const Square& q : c.squares) {
      for (std::int64_t y = q.y; y < q.y + q.side; ++y) {
        for (std::int64_t x = q.x; x < q.x + q.side; ++x) rows[y][x] = q.value;
      }
    }
    const Rows before = rows;
    Quadtree tree = MakeFromRows(rows);
    const std::int64_t changed = FloodFill(rows, c.x, c.y, c.value);
    RegionFill fill(tree, c.x, c.y, c.value);
    ASSERT_TRUE(fill.Step(1 << 20)) << c.name;
    EXPECT_EQ(fill.Cells(), changed) << c.name;
    expectSameAsMade(tree, rows, c.name);
    const BlockList blocks = fill.TakeBlocks();
    BlockPaint(tree, blocks, fill.OldValue()).Run();
    expectSameAsMade(tree, before, std::string(c.name) + ", undone");
  }
}

TEST(RegionFillTest, FillsAFloorWiderThanTheTilesItKeepsNotesOf) {
  // The walk keeps notes of the tiles it read in a square of 64 x 64 tiles, placed by position:
  // on a floor of 1100 x 40 cells, tiles 512 cells apart share one and take it from each other.
  std::mt19937_64 rng(7);
  Rows rows(40, std::vector<std::int64_t>(1100));
  for (auto& row : rows) {
    for (auto& cell : row) cell = std::uniform_int_distribution<int>(0, 3)(rng) == 0 ? 1 : 0;
  }
  const Rows before = rows;
  Quadtree tree = MakeFromRows(rows);
  // The sea: the first cell whose region spans most of the floor.
  std::int64_t x = 0, changed = 0;
  for (; changed < 20000; ++x) {
    rows = before;
    changed = FloodFill(rows, x, 0, 2);
  }
  --x;
  RegionFill fill(tree, x, 0, 2);
  ASSERT_TRUE(fill.Step(std::int64_t{1} << 40));
  EXPECT_EQ(fill.Cells(), changed);
  expectSameAsMade(tree, rows, "filled");
  BlockPaint(tree, fill.TakeBlocks(), 0).Run();
  expectSameAsMade(tree, before, "undone");
}

TEST(RegionFillTest, ReplacesWholeLeavesAndListsThemCompactly) {
  // A 64 x 64 sea of 0 with a 16 x 16 island of 1 at an aligned place and one of 2 that is not:
  // the sea's leaves are few and large, and the fill lists just those.
  Rows rows(64, std::vector<std::int64_t>(64, 0));
  for (int y = 16; y < 32; ++y) {
    for (int x = 32; x < 48; ++x) rows[y][x] = 1;
  }
  for (int y = 40; y < 43; ++y) {
    for (int x = 5; x < 9; ++x) rows[y][x] = 2;
  }
  Quadtree tree = MakeFromRows(rows);
  std::int64_t seaLeaves = 0;
  tree.VisitLeaves(0, 0, 64, 64, [&](const LeafArea& leaf) { seaLeaves += leaf.value == 0; });
  RegionFill fill(tree, 63, 0, 4);
  ASSERT_TRUE(fill.Step(1 << 20));
  EXPECT_EQ(fill.Leaves(), seaLeaves);
  EXPECT_EQ(fill.Cells(), 64 * 64 - 16 * 16 - 12);
  EXPECT_LE(fill.TakeBlocks().Bytes(), 4 * seaLeaves + std::int64_t{base::ByteChunks::kSmallest});
}

// A block paint of large blocks over a large detailed tree, in small steps, leaves the blocks'
// subtrees to SettleDrops; settled in budgets, the tree is MakeFromRows's of the painted cells,
// colours included.
TEST(BlockPaintTest, LargeBlocksLeaveDropsThatSettleIntoTheTreeMade) {
  std::mt19937_64 rng(36);
  Rows rows(1024, std::vector<std::int64_t>(2048));
  for (auto& row : rows) {
    for (auto& cell : row) cell = static_cast<std::int64_t>(rng() % 3);
  }
  Quadtree tree = MakeFromRows(rows);
  Palette palette;
  palette.Set(2, 0xFF2060A0u);
  SetColours(tree, palette);
  const BlockList::Block painted[] = {{0, 0, 9}, {1024, 0, 8}, {1536, 512, 7}, {512, 768, 5}};
  BlockList blocks;
  for (const auto& b : painted) {
    blocks.Add(b.x, b.y, b.k);
    const std::int64_t side = std::int64_t{1} << b.k;
    for (std::int64_t y = b.y; y < b.y + side; ++y) {
      std::fill(rows[static_cast<std::size_t>(y)].begin() + b.x,
                rows[static_cast<std::size_t>(y)].begin() + b.x + side, 2);
    }
  }
  BlockPaint paint(tree, blocks, 2);
  while (!paint.Step(1)) {
  }
  ASSERT_TRUE(tree.DropsPending());
  EXPECT_EQ(tree.GetStats().nodeCount, MakeFromRows(rows).GetStats().nodeCount);
  EXPECT_EQ(testing::storageBreach(tree), "");
  while (!tree.SettleDrops(static_cast<std::int64_t>(1 + rng() % 3000))) {
  }
  const Quadtree made = MakeFromRows(rows);
  EXPECT_EQ(testing::kinds(tree), testing::kinds(made));
  EXPECT_EQ(tree.nodeCount, made.nodeCount);
  EXPECT_EQ(tree.depth, made.depth);
  EXPECT_EQ(tree.leavesOfSize, made.leavesOfSize);
  EXPECT_EQ(tree.groups.size() - static_cast<std::size_t>(tree.freeGroupCount), made.groups.size());
  EXPECT_EQ(testing::storageBreach(tree), "");
  EXPECT_EQ(testing::ColoursBreach(tree), "");
  Rows cells(rows.size(), std::vector<std::int64_t>(rows[0].size()));
  tree.GetContent(0, 0, cells);
  EXPECT_TRUE(cells == rows);
}

}  // namespace
}  // namespace qtree::quadtree
