// Counts the bytes MakeFromRows allocates: the build's cost follows the cells the rows hold and
// the nodes it makes, not the square that bounds the floor.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <new>
#include <random>
#include <utility>

#include "quadtree/quadtree.hpp"
#include "quadtree/test_tree.hpp"
#include "tests/support/allocation_counter.hpp"

namespace qtree::quadtree {
namespace {

TEST(MakeFromRowsAllocations, ScratchFollowsCellsNotBoundingSquare) {
  struct Case {
    const char* name;
    Rows rows;
  };
  constexpr std::int64_t kSide = 4096;
  // One long first row over many one-cell rows (an L), and a few long rows far apart among
  // one-cell rows: either way most of the bounding square lies beyond every row's end.
  Rows ell(static_cast<std::size_t>(kSide), std::vector<std::int64_t>(1, 0));
  ell[0].assign(static_cast<std::size_t>(kSide - 1), 0);
  Rows combs(static_cast<std::size_t>(kSide));
  for (std::size_t y = 0; y < combs.size(); ++y) combs[y].assign(y % 512 == 0 ? kSide / 2 : 1, 3);
  const Case cases[] = {{"ell", ell}, {"combs", combs}};
  for (const Case& c : cases) {
    std::int64_t cells = 0;
    for (const auto& row : c.rows) cells += static_cast<std::int64_t>(row.size());
    const std::int64_t before = AllocatedBytes();
    const Quadtree tree = MakeFromRows(c.rows);
    const std::int64_t scratch = AllocatedBytes() - before -
                                 (tree.GetStats().treeBytes + tree.GetStats().reservedBytes -
                                  static_cast<std::int64_t>(sizeof tree));
    // A few bytes per cell and per row; the bounding square has 16 million cells.
    EXPECT_LT(scratch, 16 * (cells + static_cast<std::int64_t>(c.rows.size()))) << c.name;
    // Cells in, beside and beyond the rows still read as they should.
    for (const auto& [x, y] : {std::pair<std::int64_t, std::int64_t>{kSide - 2, 0},
                               {kSide / 2 - 1, 512},
                               {kSide / 2, 512},
                               {5, 5},
                               {0, kSide - 1}}) {
      EXPECT_EQ(tree.GetCell(x, y), testing::CellOf(c.rows, x, y))
          << c.name << " " << x << "," << y;
    }
  }
}

// Edits reuse freed groups and the room a growth leaves, so an edit allocates only when the
// storage grows or is rebuilt: here, a random floor painted at random, with colours kept or not.
TEST(QuadtreeEditAllocations, OnlyWhenStorageGrows) {
  for (const bool colours : {false, true}) {
    SCOPED_TRACE(colours ? "with colours" : "without colours");
    std::mt19937_64 rng(3);
    Rows rows(128, std::vector<std::int64_t>(128));
    for (auto& row : rows) {
      for (auto& cell : row) cell = static_cast<std::int64_t>(rng() % 3);
    }
    Quadtree tree = MakeFromRows(rows);
    if (colours) {
      Palette palette;
      palette.Set(1, 0xFF102030u);
      SetColours(tree, palette);
    }
    std::int64_t quiet = 0;
    for (int i = 0; i < 20000; ++i) {
      const std::size_t groups = tree.groups.capacity();
      const std::size_t leafGroups = tree.leafGroups.capacity();
      const std::int64_t before = AllocationCount();
      const auto x = static_cast<std::int64_t>(rng() % 128);
      const auto y = static_cast<std::int64_t>(rng() % 128);
      if (i % 100 == 0) {
        tree.FillRect(x, y, x + 9, y + 5, static_cast<std::int64_t>(rng() % 3));
      } else {
        tree.SetCell(x, y, static_cast<std::int64_t>(rng() % 3));
      }
      tree.SetSize(128, 128);
      if (tree.groups.capacity() == groups && tree.leafGroups.capacity() == leafGroups) {
        ASSERT_EQ(AllocationCount() - before, 0) << "edit " << i;
        ++quiet;
      }
    }
    EXPECT_GT(quiet, 19900);  // growths are rare
  }
}

// A frame draws blocks every tick: from the tree's stored colours, with nothing allocated.
TEST(DrawBlocksAllocations, None) {
  std::mt19937_64 rng(4);
  Rows rows(300, std::vector<std::int64_t>(200));
  for (auto& row : rows) {
    for (auto& cell : row) cell = static_cast<std::int64_t>(rng() % 4);
  }
  Quadtree tree = MakeFromRows(rows);
  Palette palette;
  palette.Set(2, 0xFF808080u);
  SetColours(tree, palette);
  std::vector<Rgba> out(64 * 48);
  const std::int64_t before = AllocationCount();
  for (int shift = 0; shift < 12; ++shift) {
    DrawBlocks(tree, shift, -3, -2, 64, 48, out.data(), 64);
  }
  EXPECT_EQ(AllocationCount() - before, 0);
  EXPECT_NE(std::count(out.begin(), out.end(), kOpaqueBlack), 64 * 48);
}

// A large tree's storage grows in its reservation: edits that need more groups than it holds
// allocate nothing, and the groups stay where they are.
TEST(QuadtreeEditAllocations, LargeStorageGrowsWithoutAllocating) {
  if (!base::reservation::kAvailable) GTEST_SKIP() << "storage grows in heap blocks in this build";
  // Detail over the top 1024 rows (a megabyte and more of groups) and one value below, where
  // painting makes new groups; built exactly, so with no room to spare.
  std::mt19937_64 rng(8);
  Rows rows(1536, std::vector<std::int64_t>(1024, 0));
  for (std::size_t y = 0; y < 1024; ++y) {
    for (auto& cell : rows[y]) cell = static_cast<std::int64_t>(rng() % 3);
  }
  Quadtree tree = MakeFromRows(rows);
  const std::size_t groups = tree.groups.capacity();
  const Group* where = tree.groups.data();
  const std::int64_t before = AllocationCount();
  for (int i = 0; i < 20000; ++i) {
    const auto x = static_cast<std::size_t>(rng() % 1024);
    const auto y = static_cast<std::size_t>(1024 + rng() % 512);
    rows[y][x] = static_cast<std::int64_t>(1 + rng() % 2);
    tree.SetCell(static_cast<std::int64_t>(x), static_cast<std::int64_t>(y), rows[y][x]);
  }
  EXPECT_EQ(AllocationCount() - before, 0);
  EXPECT_GT(tree.groups.capacity(), groups + groups / 8);  // grew more than once
  EXPECT_EQ(tree.groups.data(), where);
  for (int i = 0; i < 100; ++i) {
    const auto x = static_cast<std::int64_t>(rng() % 1024);
    const auto y = static_cast<std::int64_t>(rng() % 1536);
    ASSERT_EQ(tree.GetCell(x, y), testing::CellOf(rows, x, y)) << x << "," << y;
  }
}

// When the storage cannot grow, the edit that needed it throws and leaves the tree as it was.
TEST(QuadtreeEditAllocations, FailedGrowthChangesNothing) {
  // Built with no room to spare, and with every value the edits below paint (-1 beyond the
  // short last row), so that only groups are wanted.
  Rows rows(64, std::vector<std::int64_t>(64, 2));
  rows[0][0] = 1;
  rows[63].pop_back();
  Quadtree tree = MakeFromRows(rows);
  const Quadtree before = tree;
  // Whether `edit` ran out of memory, with no memory to spare while it runs.
  const auto starved = [](const auto& edit) {
    SetAllocationBudgetForTesting(0);
    bool failed = false;
    try {
      edit();
    } catch (const std::bad_alloc&) {
      failed = true;
    }
    SetAllocationBudgetForTesting(-1);
    return failed;
  };
  EXPECT_TRUE(starved([&tree] { tree.SetCell(33, 17, 1); }));
  EXPECT_TRUE(starved([&tree] { tree.FillRect(3, 5, 40, 41, 1); }));
  EXPECT_TRUE(starved([&tree] { tree.SetCell(300, 17, 2); }));
  EXPECT_EQ(tree.GetAsText("t"), before.GetAsText("t"));
  EXPECT_EQ(tree.GetStats().nodeCount, before.GetStats().nodeCount);
  EXPECT_EQ(tree.rootWidth, before.rootWidth);
  // And the same edits go through once memory is there.
  tree.FillRect(3, 5, 40, 41, 1);
  EXPECT_EQ(tree.GetCell(39, 40), 1);
  EXPECT_EQ(tree.GetCell(40, 40), 2);
}

// Large paints on a large tree leave their drops to SettleDrops: once the drop list has room (the
// first paint makes it), neither the paints nor the settling allocate, and a copy with drops
// pending settles without allocating either.
TEST(QuadtreeDropAllocations, SettlingAllocatesNothing) {
  std::mt19937_64 rng(34);
  Rows rows(2048, std::vector<std::int64_t>(2048));
  for (auto& row : rows) {
    for (auto& cell : row) cell = static_cast<std::int64_t>(rng() % 3);
  }
  Quadtree tree = MakeFromRows(rows);
  tree.FillRect(0, 0, 256, 256, 1);  // the first: room for drops made
  ASSERT_TRUE(tree.DropsPending());
  const std::int64_t before = AllocationCount();
  for (int i = 1; i < 8; ++i) {
    const std::int64_t x = 256 * i;
    tree.FillRect(x, x, x + 256, x + 256, i % 3);
    ASSERT_TRUE(tree.DropsPending());
    tree.SettleDrops(1000);
  }
  while (!tree.SettleDrops(4096)) {
  }
  EXPECT_EQ(AllocationCount() - before, 0);
  // A copy keeps room beside its drops.
  tree.FillRect(1024, 0, 1536, 512, 2);
  Quadtree copy = tree;
  const std::int64_t copied = AllocationCount();
  copy.SettleDrops();
  EXPECT_EQ(AllocationCount() - copied, 0);
  EXPECT_EQ(copy.GetCell(1100, 100), 2);
  EXPECT_EQ(copy.GetStats().nodeCount, tree.GetStats().nodeCount);
}

}  // namespace
}  // namespace qtree::quadtree
