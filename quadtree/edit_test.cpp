#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "quadtree/colours.hpp"
#include "quadtree/quadtree.hpp"
#include "quadtree/test_canonical.hpp"
#include "quadtree/test_colours.hpp"
#include "quadtree/test_tree.hpp"

namespace qtree::quadtree {
namespace {

using testing::expectSameAsMade;
using testing::kinds;
using testing::storageBreach;
using testing::widthOf;

// The plain model of the floor that every edit is also made on.
struct Model {
  Rows rows;

  void set(std::int64_t x, std::int64_t y, std::int64_t value) {
    if (static_cast<std::int64_t>(rows.size()) <= y) rows.resize(static_cast<std::size_t>(y) + 1);
    auto& row = rows[static_cast<std::size_t>(y)];
    if (static_cast<std::int64_t>(row.size()) <= x) row.resize(static_cast<std::size_t>(x) + 1, -1);
    row[static_cast<std::size_t>(x)] = value;
  }
  // Erases the last `count` cells of row y, then any empty rows at the end.
  void erase(std::int64_t y, std::int64_t count) {
    auto& row = rows[static_cast<std::size_t>(y)];
    row.resize(row.size() - static_cast<std::size_t>(count));
    while (!rows.empty() && rows.back().empty()) rows.pop_back();
  }
};

TEST(QuadtreeEditTest, RandomEditsGiveTheTreeMadeOfTheEditedRows) {
  std::mt19937_64 rng(2024);
  const auto pick = [&rng](std::int64_t lo, std::int64_t hi) {
    return std::uniform_int_distribution<std::int64_t>(lo, hi)(rng);
  };
  int grown = 0;
  int shrunk = 0;  // steps that took the root's square up or down
  for (int floor = 0; floor < 120; ++floor) {
    Model model{testing::RandomFloor(rng)};
    Quadtree tree = MakeFromRows(model.rows);
    for (int step = 0; step < 40; ++step) {
      const std::int64_t w = widthOf(model.rows);
      const auto h = static_cast<std::int64_t>(model.rows.size());
      const std::int64_t value = pick(0, 5) == 0 ? -1 : pick(0, 9);
      const std::int64_t side = tree.rootWidth;
      std::string what;
      switch (pick(0, 9)) {
        case 0:
        case 1:
        case 2: {  // a cell, mostly inside the floor, now and then far beyond its square
          const bool far = pick(0, 7) == 0;
          const std::int64_t x = pick(0, far ? 4 * w + 70 : w + 2);
          const std::int64_t y = pick(0, far ? 4 * h + 70 : h + 2);
          what = "cell " + std::to_string(x) + "," + std::to_string(y);
          tree.SetCell(x, y, value);
          model.set(x, y, value);
          break;
        }
        case 3:
        case 4:
        case 5: {  // a rectangle, some of it beyond the floor
          const std::int64_t x0 = pick(0, w + 3), y0 = pick(0, h + 3);
          const std::int64_t x1 = x0 + pick(0, pick(0, 1) ? 4 : 40);
          const std::int64_t y1 = y0 + pick(0, pick(0, 1) ? 4 : 40);
          what = "rect " + std::to_string(x0) + "," + std::to_string(y0) + " to " +
                 std::to_string(x1) + "," + std::to_string(y1);
          tree.FillRect(x0, y0, x1, y1, value);
          for (std::int64_t y = y0; y < y1; ++y) {
            for (std::int64_t x = x0; x < x1; ++x) model.set(x, y, value);
          }
          break;
        }
        default: {  // erasing cells at the end of a row, the way a row shrinks
          if (h == 0) continue;
          // The last row whole, now and then, so that the floor shrinks back into a smaller
          // square after growing.
          const bool lastRow = pick(0, 2) == 0;
          const std::int64_t y = lastRow ? h - 1 : pick(0, h - 1);
          const auto length =
              static_cast<std::int64_t>(model.rows[static_cast<std::size_t>(y)].size());
          const std::int64_t count = lastRow ? length : pick(0, length);
          what = "erase " + std::to_string(count) + " of row " + std::to_string(y);
          tree.FillRect(length - count, y, length, y + 1, -1);
          model.erase(y, count);
        }
      }
      expectSameAsMade(
          tree, model.rows,
          "floor " + std::to_string(floor) + " step " + std::to_string(step) + ": " + what);
      if (::testing::Test::HasFatalFailure()) return;
      grown += tree.rootWidth > side;
      shrunk += tree.rootWidth < side;
    }
  }
  EXPECT_GT(grown, 50);
  EXPECT_GT(shrunk, 50);
}

// Cells of one value over a square of side `side`.
Rows uniform(std::int64_t side, std::int64_t value) {
  return Rows(static_cast<std::size_t>(side),
              std::vector<std::int64_t>(static_cast<std::size_t>(side), value));
}

TEST(QuadtreeEditTest, CellSplitsDownToItselfAndMergesBack) {
  Quadtree tree = MakeFromRows(uniform(8, 2));
  tree.SetCell(5, 3, 7);
  Rows painted = uniform(8, 2);
  painted[3][5] = 7;
  expectSameAsMade(tree, painted, "painted");
  // Three levels of split: a Group, a Group and the cell's LeafGroup, each with four nodes.
  EXPECT_EQ(tree.nodeCount, 13);
  EXPECT_EQ(tree.depth, 4);
  EXPECT_EQ(kinds(tree), "G.G..L.......");
  tree.SetCell(5, 3, 2);
  expectSameAsMade(tree, uniform(8, 2), "painted back");
  EXPECT_EQ(tree.nodeCount, 1);
  EXPECT_EQ(tree.depth, 1);
  // The freed groups are the next split's.
  const std::size_t groups = tree.groups.size();
  tree.SetCell(0, 7, 1);
  EXPECT_EQ(tree.groups.size(), groups);
  EXPECT_EQ(tree.freeGroupCount + tree.freeLeafGroupCount, 0);
}

TEST(QuadtreeEditTest, RectangleOverAQuarterBecomesOneLeaf) {
  std::mt19937_64 rng(5);
  Rows rows(8, std::vector<std::int64_t>(8));
  for (auto& row : rows) {
    for (auto& cell : row) cell = static_cast<std::int64_t>(rng() % 5);
  }
  Quadtree tree = MakeFromRows(rows);
  tree.FillRect(4, 0, 8, 4, 3);
  for (std::size_t y = 0; y < 4; ++y) std::fill(rows[y].begin() + 4, rows[y].end(), 3);
  expectSameAsMade(tree, rows, "quarter");
  const NodeRef root = tree.Root();
  const NodeRef quarter = root->child(root->topRightNode);
  EXPECT_TRUE(quarter->isLeaf);
  EXPECT_EQ(quarter->content, 3);
  EXPECT_EQ(quarter->width, 4);
}

TEST(QuadtreeEditTest, GrowsBySeveralLevelsAndShrinksBack) {
  const Rows rows{{1, 2}, {3}};
  Quadtree tree = MakeFromRows(rows);
  tree.SetCell(100, 3, 1);
  // Six doublings: 2 to 128 cells a side, the old root in the top-left corner.
  EXPECT_EQ(tree.rootWidth, 128);
  EXPECT_EQ(tree.GetCell(100, 3), 1);
  EXPECT_EQ(tree.GetCell(1, 0), 2);
  EXPECT_EQ(tree.GetCell(1, 1), -1);
  Model model{rows};
  model.set(100, 3, 1);
  expectSameAsMade(tree, model.rows, "grown");
  tree.SetCell(100, 3, -1);
  expectSameAsMade(tree, rows, "shrunk");
  EXPECT_EQ(tree.rootWidth, 2);
}

TEST(QuadtreeEditTest, EmptyTreeTakesCellsAndEmptiesAgain) {
  struct Case {
    const char* name;
    Rows rows;
  };
  const Case cases[] = {
      {"one cell", {{5}}},
      {"empty rows", {{}, {}, {}}},
      {"a cell far out", {{}, {-1, -1, -1, 4}}},
  };
  for (const Case& c : cases) {
    Quadtree tree;
    for (std::size_t y = 0; y < c.rows.size(); ++y) {
      for (std::size_t x = 0; x < c.rows[y].size(); ++x) {
        tree.SetCell(static_cast<std::int64_t>(x), static_cast<std::int64_t>(y), c.rows[y][x]);
      }
    }
    expectSameAsMade(tree, c.rows, c.name);
    expectSameAsMade(tree, {}, std::string(c.name) + ", emptied");
    EXPECT_EQ(tree.GetAsText("t"), Quadtree{}.GetAsText("t"));
  }
}

TEST(QuadtreeEditTest, FailedEditChangesNothing) {
  const Rows rows{{0, 1, 2}, {3}};
  Quadtree tree = MakeFromRows(rows);
  const std::string before = tree.GetAsText("t");
  EXPECT_THROW(tree.SetCell(-1, 0, 1), std::out_of_range);
  EXPECT_THROW(tree.FillRect(0, -4, 2, 2, 1), std::out_of_range);
  EXPECT_THROW(tree.SetCell(0, std::int64_t{1} << 62, 1), std::out_of_range);
  EXPECT_THROW(tree.SetSize(-1, 2), std::out_of_range);
  // Values fill up: the one that does not fit is refused before anything changes.
  for (std::int64_t v = 0; tree.values.size() < kMaxValues; ++v) tree.LeafCode(1000 + v);
  EXPECT_THROW(tree.SetCell(0, 0, -5), std::bad_alloc);
  EXPECT_THROW(tree.FillRect(0, 0, 9, 9, -5), std::bad_alloc);
  EXPECT_EQ(tree.GetAsText("t"), before);
  EXPECT_EQ(storageBreach(tree), "");
  expectSameAsMade(tree, rows, "after the failures");
}

// A large rectangle frees most of the groups at once: the storage is rebuilt without them.
TEST(QuadtreeEditTest, CompactsOnceManyGroupsAreFree) {
  std::mt19937_64 rng(9);
  Rows rows(64, std::vector<std::int64_t>(64));
  for (auto& row : rows) {
    for (auto& cell : row) cell = static_cast<std::int64_t>(rng() % 5);
  }
  Quadtree tree = MakeFromRows(rows);
  // What the storage holds, in use or not.
  const auto held = [](const Quadtree& t) {
    const Stats stats = t.GetStats();
    return stats.treeBytes + stats.reservedBytes;
  };
  const std::int64_t bytes = held(tree);
  tree.FillRect(0, 0, 48, 48, 1);
  for (std::size_t y = 0; y < 48; ++y) std::fill(rows[y].begin(), rows[y].begin() + 48, 1);
  EXPECT_EQ(tree.freeGroupCount + tree.freeLeafGroupCount, 0);
  EXPECT_LT(held(tree), bytes / 2);
  expectSameAsMade(tree, rows, "compacted");
  // Rebuilt as MakeFromRows lays groups out: the same storage, value indices aside.
  const Quadtree made = MakeFromRows(rows);
  EXPECT_EQ(tree.groups.size(), made.groups.size());
  EXPECT_EQ(tree.leafGroups.size(), made.leafGroups.size());
}

// A tree too large to copy within a frame keeps the groups a large rectangle frees, for the
// next edits to take, rather than rebuilding its storage; once a rectangle leaves few groups
// alive, the storage is rebuilt at once. The tree is the one MakeFromRows makes all along.
TEST(QuadtreeEditTest, LargeTreeKeepsFreedGroupsUntilFewAreAlive) {
  if (!base::reservation::kAvailable) GTEST_SKIP() << "storage grows by copying in this build";
  std::mt19937_64 rng(21);
  Rows rows(1024, std::vector<std::int64_t>(2048));
  for (auto& row : rows) {
    for (auto& cell : row) cell = static_cast<std::int64_t>(rng() % 3);
  }
  Quadtree tree = MakeFromRows(rows);
  // expectSameAsMade without the text dump, which is large here.
  const auto expectMade = [&tree, &rows](const char* step) {
    SCOPED_TRACE(step);
    const Quadtree made = MakeFromRows(rows);
    EXPECT_EQ(kinds(tree), kinds(made));
    EXPECT_EQ(tree.leavesOfSize, made.leavesOfSize);
    EXPECT_EQ(tree.nodeCount, made.nodeCount);
    EXPECT_EQ(tree.groups.size() - static_cast<std::size_t>(tree.freeGroupCount),
              made.groups.size());
    EXPECT_EQ(storageBreach(tree), "");
    Rows got(rows.size(), std::vector<std::int64_t>(rows[0].size()));
    tree.GetContent(0, 0, got);
    EXPECT_TRUE(got == rows);
  };
  const std::size_t groups = tree.groups.size();
  const Group* where = tree.groups.data();
  // A quarter of the floor in one value: too many groups alive after it to rebuild.
  tree.FillRect(0, 0, 1024, 512, 1);
  EXPECT_TRUE(tree.DropsPending());
  tree.SettleDrops();
  for (std::size_t y = 0; y < 512; ++y) std::fill(rows[y].begin(), rows[y].begin() + 1024, 1);
  EXPECT_GT(tree.freeGroupCount, static_cast<std::int64_t>(groups / 8));
  EXPECT_EQ(tree.groups.data(), where);
  expectMade("holes kept");
  // Detail painted back takes the freed groups before the storage grows.
  for (std::int64_t i = 0; i < 20000; ++i) {
    const auto x = static_cast<std::size_t>(rng() % 1024),
               y = static_cast<std::size_t>(rng() % 512);
    rows[y][x] = static_cast<std::int64_t>(rng() % 3);
    tree.SetCell(static_cast<std::int64_t>(x), static_cast<std::int64_t>(y), rows[y][x]);
  }
  EXPECT_EQ(tree.groups.size(), groups);
  expectMade("holes taken back");
  // Everything but a corner in one value: the few groups left are copied into storage of their own.
  tree.FillRect(64, 0, 2048, 1024, 2);
  tree.FillRect(0, 64, 64, 1024, 2);
  tree.SettleDrops();
  for (std::size_t y = 0; y < rows.size(); ++y) {
    std::fill(rows[y].begin() + (y < 64 ? 64 : 0), rows[y].end(), 2);
  }
  EXPECT_EQ(tree.freeGroupCount + tree.freeLeafGroupCount, 0);
  EXPECT_LT(tree.groups.capacity(), groups / 100);
  expectSameAsMade(tree, rows, "compacted");
}

// Many single-cell edits on a detailed floor keep the storage near what a fresh build takes.
TEST(QuadtreeEditTest, ManyEditsKeepStorageNearAFreshBuild) {
  std::mt19937_64 rng(13);
  Rows rows(256, std::vector<std::int64_t>(256));
  for (auto& row : rows) {
    for (auto& cell : row) cell = static_cast<std::int64_t>(rng() % 3);
  }
  Quadtree tree = MakeFromRows(rows);
  for (int i = 0; i < 100000; ++i) {
    const auto x = static_cast<std::size_t>(rng() % 256);
    const auto y = static_cast<std::size_t>(rng() % 256);
    // Runs of one value now and then, so leaves merge as well as split.
    const auto value = static_cast<std::int64_t>(i % 1000 < 500 ? rng() % 3 : 0);
    rows[y][x] = value;
    tree.SetCell(static_cast<std::int64_t>(x), static_cast<std::int64_t>(y), value);
  }
  expectSameAsMade(tree, rows, "after the edits");
  // In use, the same tree takes the same bytes; the storage held, free groups and spare room
  // included, stays near what a fresh build holds.
  const Stats edited = tree.GetStats(), fresh = MakeFromRows(rows).GetStats();
  EXPECT_EQ(edited.treeBytes, fresh.treeBytes);
  EXPECT_LE(static_cast<double>(edited.treeBytes + edited.reservedBytes),
            1.25 * static_cast<double>(fresh.treeBytes + fresh.reservedBytes));
}

// Drops: subtrees that large paints cut off, freed by SettleDrops.

// A random floor of three values, large enough (a few megabytes of groups) that large paints
// leave their drops to SettleDrops rather than settle them before the edit ends.
Rows randomRows(std::mt19937_64& rng, std::size_t height, std::size_t width) {
  Rows rows(height, std::vector<std::int64_t>(width));
  for (auto& row : rows) {
    for (auto& cell : row) cell = static_cast<std::int64_t>(rng() % 3);
  }
  return rows;
}

// The tree's figures and cells are those of MakeFromRows, drops pending or not; and its storage
// adds up, the pending subtrees' groups held by them alone.
void expectTreeOf(const Quadtree& tree, const Rows& rows, const std::string& step) {
  SCOPED_TRACE(step);
  const Quadtree made = MakeFromRows(rows);
  const Stats got = tree.GetStats(), want = made.GetStats();
  EXPECT_EQ(got.nodeCount, want.nodeCount);
  EXPECT_EQ(got.leafCount, want.leafCount);
  EXPECT_EQ(got.depth, want.depth);
  EXPECT_EQ(got.treeBytes, want.treeBytes);
  EXPECT_EQ(kinds(tree), kinds(made));
  EXPECT_EQ(storageBreach(tree), "");
  Rows cells(rows.size(), std::vector<std::int64_t>(rows[0].size()));
  tree.GetContent(0, 0, cells);
  EXPECT_TRUE(cells == rows);
}

// Random paints leave drops pending across further paints, cells and settles of random budgets;
// once settled, the tree is exactly MakeFromRows's of the model: counts, storage kinds, free
// lists and colours.
TEST(QuadtreeDropsTest, PendingAcrossEditsThenSettledIsTheTreeMade) {
  for (const bool colours : {false, true}) {
    SCOPED_TRACE(colours ? "with colours" : "without colours");
    std::mt19937_64 rng(colours ? 31 : 32);
    Rows rows = randomRows(rng, 1024, 2048);
    Quadtree tree = MakeFromRows(rows);
    Palette palette;
    if (colours) {
      palette = testing::RandomPalette(rng);
      SetColours(tree, palette);
    }
    std::int64_t pendingSeen = 0, partlySettled = 0;
    for (int round = 0; round < 4; ++round) {
      for (int step = 0; step < 12; ++step) {
        const auto x0 = static_cast<std::int64_t>(rng() % 2048);
        const auto y0 = static_cast<std::int64_t>(rng() % 1024);
        const std::int64_t x1 =
            std::min<std::int64_t>(2048, x0 + 1 + static_cast<std::int64_t>(rng() % 700));
        const std::int64_t y1 =
            std::min<std::int64_t>(1024, y0 + 1 + static_cast<std::int64_t>(rng() % 700));
        const auto value = static_cast<std::int64_t>(rng() % 3);
        tree.FillRect(x0, y0, x1, y1, value);
        for (auto y = static_cast<std::size_t>(y0); y < static_cast<std::size_t>(y1); ++y) {
          std::fill(rows[y].begin() + x0, rows[y].begin() + x1, value);
        }
        pendingSeen += tree.DropsPending();
        // Detail painted back, on the freed groups or new ones, while drops may still pend.
        for (int i = 0; i < 3000; ++i) {
          const auto x = static_cast<std::size_t>(rng() % 2048),
                     y = static_cast<std::size_t>(rng() % 1024);
          rows[y][x] = static_cast<std::int64_t>(rng() % 3);
          tree.SetCell(static_cast<std::int64_t>(x), static_cast<std::int64_t>(y), rows[y][x]);
        }
        if (rng() % 2 == 0) {
          partlySettled += !tree.SettleDrops(static_cast<std::int64_t>(rng() % 20000));
        }
        if (step % 4 == 0) {
          expectTreeOf(tree, rows,
                       "round " + std::to_string(round) + " step " + std::to_string(step));
          if (::testing::Test::HasFailure()) return;
        }
      }
      // Settled in small budgets: each call frees at most its budget, and the last says so.
      while (!tree.SettleDrops(static_cast<std::int64_t>(1 + rng() % 5000))) {
      }
      EXPECT_FALSE(tree.DropsPending());
      const Quadtree made = MakeFromRows(rows);
      EXPECT_EQ(tree.nodeCount, made.nodeCount);
      EXPECT_EQ(tree.leafCount, made.leafCount);
      EXPECT_EQ(tree.depth, made.depth);
      EXPECT_EQ(tree.leavesOfSize, made.leavesOfSize);
      EXPECT_EQ(tree.groups.size() - static_cast<std::size_t>(tree.freeGroupCount),
                made.groups.size());
      EXPECT_EQ(tree.leafGroups.size() - static_cast<std::size_t>(tree.freeLeafGroupCount),
                made.leafGroups.size());
      expectTreeOf(tree, rows, "settled, round " + std::to_string(round));
      if (colours) {
        EXPECT_EQ(testing::ColoursBreach(tree), "");
      }
      if (::testing::Test::HasFailure()) return;
    }
    EXPECT_GT(pendingSeen, 10);
    EXPECT_GT(partlySettled, 3);
  }
}

// A large paint leaves its drops pending: GetStats is exact at once, a budget frees no more than
// it allows, a copy settles apart from the tree it was copied from, and the depth falls once the
// smallest leaves, all under the paint, are freed.
TEST(QuadtreeDropsTest, LargePaintLeavesDropsAndStatsStayExact) {
  std::mt19937_64 rng(33);
  // Detail in the top-left 1024 x 1024 only (cells there), one value elsewhere.
  Rows rows(2048, std::vector<std::int64_t>(2048, 1));
  for (std::size_t y = 0; y < 1024; ++y) {
    for (std::size_t x = 0; x < 1024; ++x) rows[y][x] = static_cast<std::int64_t>(rng() % 3);
  }
  Quadtree tree = MakeFromRows(rows);
  ASSERT_EQ(tree.GetStats().depth, 12);
  tree.FillRect(0, 0, 1024, 1024, 2);
  for (std::size_t y = 0; y < 1024; ++y) std::fill(rows[y].begin(), rows[y].begin() + 1024, 2);
  ASSERT_TRUE(tree.DropsPending());
  const Quadtree fresh = MakeFromRows(rows);
  const Stats made = fresh.GetStats();
  EXPECT_EQ(tree.GetStats().nodeCount, made.nodeCount);
  EXPECT_EQ(tree.GetStats().leafCount, made.leafCount);
  EXPECT_EQ(tree.GetStats().depth, 2);
  // The same bytes but for the value 0, which the edited tree keeps though no cell holds it.
  const auto valueBytes = [](const Quadtree& t) {
    return static_cast<std::int64_t>(t.values.size() * sizeof(std::int64_t));
  };
  EXPECT_EQ(tree.GetStats().treeBytes - valueBytes(tree), made.treeBytes - valueBytes(fresh));
  EXPECT_GT(tree.nodeCount, made.nodeCount);  // the fields still count the drops
  Quadtree copy = tree;
  // One group a call: a Group's inner children wait on the list.
  const std::int64_t freed = tree.freeGroupCount + tree.freeLeafGroupCount;
  EXPECT_FALSE(tree.SettleDrops(1));
  EXPECT_EQ(tree.freeGroupCount + tree.freeLeafGroupCount, freed + 1);
  EXPECT_EQ(tree.GetStats().nodeCount, made.nodeCount);
  EXPECT_EQ(storageBreach(tree), "");
  tree.SettleDrops();
  EXPECT_EQ(tree.depth, 2);
  EXPECT_EQ(tree.nodeCount, made.nodeCount);
  // The copy holds its own pending drops, and settles to the same tree.
  EXPECT_TRUE(copy.DropsPending());
  EXPECT_EQ(storageBreach(copy), "");
  copy.SettleDrops();
  EXPECT_EQ(copy.GetAsText("t"), tree.GetAsText("t"));
  EXPECT_EQ(copy.leavesOfSize, tree.leavesOfSize);
  EXPECT_EQ(storageBreach(copy), "");
  // A tree too small to be worth the wait settles before the paint ends.
  Quadtree small = MakeFromRows(randomRows(rng, 256, 256));
  small.FillRect(0, 0, 200, 200, 1);
  EXPECT_FALSE(small.DropsPending());
}

}  // namespace
}  // namespace qtree::quadtree
