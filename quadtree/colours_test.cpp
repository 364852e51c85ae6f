/*
 * Tests that the colours kept in a tree's nodes stay right through edits, copies and storage
 * rebuilds, and that DrawBlocks turns them into the right pixels. The edit tests change a plain
 * Rows model alongside the tree, then compare the tree and its colours with a fresh build from the
 * model. The drawing test compares with a plain renderer over random views. The random engines
 * have fixed seeds, and counters at the end of the long random tests make sure that the rare cases
 * did come up.
 */
#include "quadtree/colours.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <random>
#include <string>
#include <vector>

#include "quadtree/quadtree.hpp"
#include "quadtree/region_fill.hpp"
#include "quadtree/test_canonical.hpp"
#include "quadtree/test_colours.hpp"
#include "quadtree/test_tree.hpp"

namespace qtree::quadtree {
namespace {

using testing::ColoursBreach;
using testing::GroupColours;
using testing::PlainDrawBlocks;
using testing::RandomPalette;
using testing::widthOf;

// The model's side of a cell edit; x and y must not be negative. Setting (2, 1) to 5 in an empty
// floor gives {{}, {-1, -1, 5}}. Writing -1 extends the rows as well, which is why trim follows
// the edits.
void setCell(Rows& rows, std::int64_t x, std::int64_t y, std::int64_t value) {
  if (static_cast<std::int64_t>(rows.size()) <= y) rows.resize(static_cast<std::size_t>(y) + 1);
  auto& row = rows[static_cast<std::size_t>(y)];
  if (static_cast<std::int64_t>(row.size()) <= x) row.resize(static_cast<std::size_t>(x) + 1, -1);
  row[static_cast<std::size_t>(x)] = value;
}

// Drops the -1 cells at the rows' ends and the empty rows at the end, as a floor's file would.
void trim(Rows& rows) {
  // Row ends go first, because a row of nothing but -1 becomes empty only then. Empty rows between
  // others stay, as they hold the later rows in place: {{1, -1}, {-1}, {2}, {-1}} becomes {{1},
  // {}, {2}}.
  for (auto& row : rows) {
    while (!row.empty() && row.back() == -1) row.pop_back();
  }
  while (!rows.empty() && rows.back().empty()) rows.pop_back();
}

// The tree of `rows` with the same colours: its Groups' colours in dump order must be the
// edited tree's, and the stored ones true (see ColoursBreach).
void expectColoursAsMade(Quadtree& tree, const Rows& rows, const std::string& what) {
  SCOPED_TRACE(what);
  // The shape is compared first: the two colour lists below match up entry by entry only if the
  // trees hold the same nodes.
  testing::expectSameAsMade(tree, rows, what);
  ASSERT_EQ(ColoursBreach(tree), "");
  Quadtree made = MakeFromRows(rows);
  SetColours(made, tree.colours.palette);
  ASSERT_EQ(GroupColours(tree), GroupColours(made));
}

// The enumerators index `seen` in the test below, so a new kind needs a longer array there as well
// as a place in `edits`.
enum class Edit { Cell, Rect, Block, Fill, Shrink };

TEST(ColoursTest, EveryEditKeepsEveryNodesColourAsAFreshBuildGives) {
  std::mt19937_64 rng(3030);
  const auto pick = [&rng](std::int64_t lo, std::int64_t hi) {
    return std::uniform_int_distribution<std::int64_t>(lo, hi)(rng);
  };
  // Repeats act as weights: Shrink is drawn once in nine, the others twice. Over 150 * 30 = 4500
  // steps that makes about 500 shrinks and 1000 of each other kind, well over the 300 asked for at
  // the end.
  const Edit edits[] = {Edit::Cell,  Edit::Cell, Edit::Rect, Edit::Rect,  Edit::Block,
                        Edit::Block, Edit::Fill, Edit::Fill, Edit::Shrink};
  int seen[5] = {};
  int compacted = 0, resized = 0;
  for (int floor = 0; floor < 150; ++floor) {
    Rows rows = testing::RandomFloor(rng);
    Quadtree tree = MakeFromRows(rows);
    SetColours(tree, RandomPalette(rng));
    ASSERT_EQ(ColoursBreach(tree), "") << "floor " << floor << " as built";
    for (int step = 0; step < 30; ++step) {
      const std::int64_t w = widthOf(rows);
      const auto h = static_cast<std::int64_t>(rows.size());
      // One in seven clears to -1. The values 10 and 11 lie outside the palette and so count as
      // black, though they are still distinct values to the tree.
      const std::int64_t value = pick(0, 6) == 0 ? -1 : pick(0, 11);
      // Taken before the edit, to tell afterwards whether the root changed size or the storage was
      // rebuilt.
      const std::int64_t side = tree.rootWidth;
      const std::int64_t groupsBefore = static_cast<std::int64_t>(tree.groups.size());
      const std::int64_t freedBefore = tree.freeGroupCount + tree.freeLeafGroupCount;
      const Edit edit = edits[pick(0, std::size(edits) - 1)];
      ++seen[static_cast<int>(edit)];
      std::string what = "floor " + std::to_string(floor) + " step " + std::to_string(step);
      switch (edit) {
        case Edit::Cell: {  // now and then far beyond the square, which grows it
          const bool far = pick(0, 6) == 0;
          const std::int64_t x = pick(0, far ? 3 * w + 70 : w + 2);
          const std::int64_t y = pick(0, far ? 3 * h + 70 : h + 2);
          what += ": cell " + std::to_string(x) + "," + std::to_string(y);
          tree.SetCell(x, y, value);
          setCell(rows, x, y, value);
          break;
        }
        case Edit::Rect:
        case Edit::Block: {
          // A rectangle anywhere, or an aligned block of side 2^k at a random level.
          std::int64_t x0 = pick(0, w + 3), y0 = pick(0, h + 3);
          // Either extent may be 0: the loops below then leave the model alone, and the tree has
          // to stay unchanged too.
          std::int64_t x1 = x0 + pick(0, 40), y1 = y0 + pick(0, 40);
          if (edit == Edit::Block) {
            const std::int64_t s = std::int64_t{1} << pick(0, 6);
            // Rounds down to a multiple of the side: x0 = 13 with s = 8 gives the block 8..16.
            x0 = x0 / s * s;
            y0 = y0 / s * s;
            x1 = x0 + s;
            y1 = y0 + s;
          }
          what += ": rect " + std::to_string(x0) + "," + std::to_string(y0) + " to " +
                  std::to_string(x1) + "," + std::to_string(y1);
          tree.FillRect(x0, y0, x1, y1, value);
          for (std::int64_t y = y0; y < y1; ++y) {
            for (std::int64_t x = x0; x < x1; ++x) setCell(rows, x, y, value);
          }
          break;
        }
        case Edit::Fill: {
          // The tree takes its size from the trimmed model, so that both fills run within the same
          // bounds.
          trim(rows);
          tree.SetSize(widthOf(rows), static_cast<std::int64_t>(rows.size()));
          // The upper bounds are inclusive, so a fill may also start just past the floor's right
          // or bottom edge.
          const std::int64_t x = pick(0, widthOf(rows)), y = pick(0, tree.height);
          const std::int64_t to = pick(0, 9);
          what += ": fill " + std::to_string(x) + "," + std::to_string(y);
          // Kept for the undo, which has to bring back exactly this floor.
          const Rows before = rows;
          testing::FloodFill(rows, x, y, to);
          RegionFill fill(tree, x, y, to);
          ASSERT_EQ(ColoursBreach(tree), "") << what << ", started";
          // In small steps, the colours checked between them: a frame may draw there.
          while (!fill.Step(pick(1, 6))) {
            ASSERT_EQ(ColoursBreach(tree), "") << what << ", between steps";
          }
          expectColoursAsMade(tree, rows, what);
          if (fill.OldValue() >= 0) {
            const BlockList blocks = fill.TakeBlocks();
            // Painting the blocks the fill reports with the old value must restore the floor,
            // which also shows that the list covers the filled region and nothing else.
            BlockPaint undo(tree, blocks, fill.OldValue());
            while (!undo.Step(pick(1, 4))) {
              ASSERT_EQ(ColoursBreach(tree), "") << what << ", undoing";
            }
            expectColoursAsMade(tree, before, what + ", undone");
            // Fills again, since `rows` already holds the filled floor and is compared with the
            // tree after the switch.
            BlockPaint(tree, blocks, to).Run();
          }
          break;
        }
        case Edit::Shrink: {  // the last rows cleared, which shrinks the square
          const std::int64_t keep = pick(0, h);
          what += ": rows from " + std::to_string(keep) + " cleared";
          // With keep == h there is nothing to clear, and the step leaves the floor as it is.
          if (keep < h) tree.FillRect(0, keep, std::max<std::int64_t>(w, 1), h, -1);
          rows.resize(static_cast<std::size_t>(keep));
          break;
        }
      }
      trim(rows);
      expectColoursAsMade(tree, rows, what);
      // An ASSERT inside the helper returns from the helper alone; without this check the loop
      // would run on with a broken tree.
      if (::testing::Test::HasFatalFailure()) return;
      resized += tree.rootWidth != side;
      // A rebuild shows by its effects: there were free slots, now there are none, and the group
      // array is shorter. Reusing slots would not shorten the array.
      compacted += freedBefore > 0 && tree.freeGroupCount + tree.freeLeafGroupCount == 0 &&
                   static_cast<std::int64_t>(tree.groups.size()) < groupsBefore;
      if (pick(0, 9) == 0) {
        // A copy keeps the colours, and its own edits keep them true.
        Quadtree copy = tree;
        ASSERT_TRUE(HasColours(copy));
        copy.SetCell(0, 0, pick(0, 9));
        ASSERT_EQ(ColoursBreach(copy), "") << what << ", copied";
        // The edit of the copy must not reach the tree it came from, so that one is checked as
        // well.
        ASSERT_EQ(ColoursBreach(tree), "") << what << ", copied from";
      }
    }
  }
  // These guard the test itself: if the random mix changed so that a kind of edit, a resize or a
  // compaction no longer came up, the checks above would pass without covering it.
  for (int count : seen) EXPECT_GT(count, 300);
  EXPECT_GT(resized, 50);
  EXPECT_GT(compacted, 0);
}

TEST(ColoursTest, CompactionCarriesTheColoursAlong) {
  // A detailed floor large enough that clearing most of it frees more than an eighth of the
  // groups at once, which rebuilds the storage.
  std::mt19937_64 rng(77);
  Rows rows(300, std::vector<std::int64_t>(300));
  for (auto& row : rows) {
    // Four values at random leave few equal neighbours to merge, so the tree starts with many
    // groups.
    for (auto& cell : row) cell = static_cast<std::int64_t>(rng() % 4);
  }
  Quadtree tree = MakeFromRows(rows);
  SetColours(tree, RandomPalette(rng));
  const struct {
    // The first rectangle covers 280 * 190 = 53200 of the 90000 cells, about 59%, which is why
    // less than half of the storage may remain. The later steps edit the rebuilt tree: a large
    // fill, a single cell that splits a uniform area, and a fill of the lower half.
    std::int64_t x0, y0, x1, y1, value;
  } steps[] = {{10, 10, 290, 200, 5}, {0, 0, 300, 150, 6}, {3, 3, 4, 4, 1}, {0, 150, 300, 300, 2}};
  for (const auto& s : steps) {
    const std::size_t before = tree.groups.size() + tree.leafGroups.size();
    tree.FillRect(s.x0, s.y0, s.x1, s.y1, s.value);
    for (std::int64_t y = s.y0; y < s.y1; ++y) {
      for (std::int64_t x = s.x0; x < s.x1; ++x) setCell(rows, x, y, s.value);
    }
    const std::string what = "rect to " + std::to_string(s.value);
    expectColoursAsMade(tree, rows, what);
    // The value 5 occurs in the first step alone, so it marks the edit that must compact.
    if (s.value == 5) {
      ASSERT_LT(tree.groups.size() + tree.leafGroups.size(), before / 2) << "not compacted";
      ASSERT_EQ(tree.freeGroupCount, 0);
    }
  }
}

TEST(ColoursTest, SetColoursGivesTheSameColoursHoweverTheStorageLies) {
  // As built (children before parents), compacted (parents first), and edited (free slots
  // reused): one pass in storage order is right only for the first, the walk for every one.
  std::mt19937_64 rng(5);
  const Palette palette = RandomPalette(rng);
  Rows rows(70, std::vector<std::int64_t>(90));
  for (auto& row : rows) {
    for (auto& cell : row) cell = static_cast<std::int64_t>(rng() % 3);
  }
  Quadtree built = MakeFromRows(rows);
  Quadtree edited = built;
  // Two uniform fills collapse the corner, and setting its cells one at a time builds it up again
  // in other slots. The floor ends up as it began while its storage order differs.
  edited.FillRect(0, 0, 64, 64, 9);
  edited.FillRect(0, 0, 64, 64, 0);
  for (std::int64_t y = 0; y < 64; ++y) {
    for (std::int64_t x = 0; x < 64; ++x) edited.SetCell(x, y, rows[y][x]);
  }
  edited.SetSize(90, 70);
  const auto childrenFirst = [](const Quadtree& t) {
    for (std::size_t g = 0; g < t.groups.size(); ++g) {
      for (Code c : t.groups[g].child) {
        // A child at or after its parent's index would not have its colour yet when a pass in
        // storage order reaches the parent.
        if (IsGroup(c) && c >= g) return false;
      }
    }
    return true;
  };
  ASSERT_TRUE(childrenFirst(built));
  // Without this the edited tree might happen to lie in build order, and the walk from the root
  // would go untested.
  ASSERT_FALSE(childrenFirst(edited));
  for (Quadtree* tree : {&built, &edited}) {
    SetColours(*tree, palette);
    EXPECT_EQ(ColoursBreach(*tree), "");
  }
  // The colours are listed in dump order, so the slots the groups occupy do not matter.
  EXPECT_EQ(GroupColours(built), GroupColours(edited));
  // Off until set; a tree without colours draws black.
  const Quadtree plain = MakeFromRows(rows);
  EXPECT_FALSE(HasColours(plain));
  // Starts at 0, which differs from opaque black, so a pixel left unwritten would show.
  std::vector<Rgba> out(16, 0);
  DrawBlocks(plain, 1, 0, 0, 4, 4, out.data(), 4);
  EXPECT_EQ(out, std::vector<Rgba>(16, kOpaqueBlack));
}

// The colours are reported apart from the tree: setting them may raise colourBytes but neither
// treeBytes nor reservedBytes.
TEST(ColoursTest, ColoursLeaveTheTreesFiguresAsTheyAre) {
  std::mt19937_64 rng(8);
  Rows rows(100, std::vector<std::int64_t>(100));
  for (auto& row : rows) {
    for (auto& cell : row) cell = static_cast<std::int64_t>(rng() % 2);
  }
  Quadtree tree = MakeFromRows(rows);
  const Stats before = tree.GetStats();
  EXPECT_EQ(before.colourBytes, 0);
  SetColours(tree, RandomPalette(rng));
  const Stats after = tree.GetStats();
  EXPECT_EQ(after.treeBytes, before.treeBytes);
  EXPECT_EQ(after.reservedBytes, before.reservedBytes);
  // At least, not exactly: SetColours reserves colours for the groups' capacity, which may exceed
  // their number.
  EXPECT_GE(after.colourBytes, static_cast<std::int64_t>(tree.groups.size() * sizeof(Rgba)));
}

TEST(ColoursTest, Mean4IsTheRoundedMeanOfEachChannel) {
  std::mt19937_64 rng(12);
  // The fixed cases probe rounding and carries. Four full channels sum to 1020 + 2 = 1022, which
  // must not spill into the next channel; a lone 2 gives (2 + 2) / 4 = 1, a half rounded up.
  std::vector<std::array<Rgba, 4>> cases = {
      {0, 0, 0, 0},           {~0u, ~0u, ~0u, ~0u},
      {~0u, ~0u, ~0u, 0},     {0x01010101u, 0x01010101u, 0, 0},
      {0x02020202u, 0, 0, 0}, {0xFF00FF00u, 0x00FF00FFu, 0xFFFF0000u, 0x0000FFFFu}};
  for (int i = 0; i < 10000; ++i) {
    cases.push_back({static_cast<Rgba>(rng()), static_cast<Rgba>(rng()), static_cast<Rgba>(rng()),
                     static_cast<Rgba>(rng())});
  }
  for (const auto& c : cases) {
    Rgba want = 0;
    for (int shift = 0; shift < 32; shift += 8) {
      // Starting at 2 makes the division by 4 round to nearest.
      Rgba sum = 2;
      for (Rgba v : c) sum += (v >> shift) & 0xFFu;
      want |= (sum / 4) << shift;
    }
    ASSERT_EQ(Mean4(c[0], c[1], c[2], c[3]), want)
        << std::hex << c[0] << " " << c[1] << " " << c[2] << " " << c[3];
  }
}

TEST(DrawBlocksTest, EqualsThePlainModelForAnyViewAndShift) {
  std::mt19937_64 rng(909);
  const auto pick = [&rng](std::int64_t lo, std::int64_t hi) {
    return std::uniform_int_distribution<std::int64_t>(lo, hi)(rng);
  };
  int larger = 0, negative = 0, cells = 0;
  for (int floor = 0; floor < 200; ++floor) {
    Rows rows = testing::RandomFloor(rng);
    Quadtree tree = MakeFromRows(rows);
    const Palette palette = RandomPalette(rng);
    SetColours(tree, palette);
    // Now and then an edited tree, whose storage is no longer in build order.
    if (pick(0, 2) == 0) {
      for (int n = 0; n < 10; ++n) tree.SetCell(pick(0, 50), pick(0, 50), pick(0, 9));
    }
    // The shift at which the root is a single block: 6 for a side of 64.
    const int top =
        tree.root == kAbsent ? 0 : std::countr_zero(static_cast<std::uint64_t>(tree.rootWidth));
    for (int view = 0; view < 8; ++view) {
      // Shifts up to top + 3 also cover blocks larger than the root, which are mixed with black.
      const int shift = static_cast<int>(pick(0, top + 3));
      // The root's side in blocks plus a margin: with top 6 and shift 4 that is 4 + 4 = 8, so
      // views start between -5 and 8 and can miss the root on either side.
      const std::int64_t blocks = (std::int64_t{1} << std::max(top - shift, 0)) + 4;
      const std::int64_t bx = pick(-5, blocks), by = pick(-5, blocks);
      // A width or height of 0 is allowed and must leave the picture untouched.
      const std::int64_t width = pick(0, 12), height = pick(0, 12);
      const std::int64_t stride = width + pick(0, 3);
      larger += shift > top;
      negative += bx < 0 || by < 0;
      cells += shift == 0;
      // Beyond each row's width, the picture's own pixels: never written.
      std::vector<Rgba> got(static_cast<std::size_t>(stride * height), 0x12345678u);
      std::vector<Rgba> want = got;
      DrawBlocks(tree, shift, bx, by, width, height, got.data(), stride);
      PlainDrawBlocks(tree, palette, shift, bx, by, width, height, want.data(), stride);
      ASSERT_EQ(got, want) << "floor " << floor << " shift " << shift << " from " << bx << "," << by
                           << " " << width << "x" << height;
    }
  }
  EXPECT_GT(larger, 100);
  EXPECT_GT(negative, 300);
  EXPECT_GT(cells, 100);
}

TEST(DrawBlocksTest, FarBlocksAndWideShiftsAreBlack) {
  Quadtree tree = MakeFromRows({{1, 2}, {3}});
  Palette palette;
  // The values become 40, 80 and 120 in the lowest channel, 0x28, 0x50 and 0x78 in the cases
  // below.
  for (std::int64_t v = 1; v <= 3; ++v) palette.Set(v, 0xFF000000u | static_cast<Rgba>(v * 40));
  SetColours(tree, palette);
  // The root is 2 cells a side and its cell (1, 1) is absent. At shift 1 the block's low channel
  // is (40 + 80 + 120 + 0 + 2) / 4 = 60; further doublings give 15, 4, 1 and 0, so by shift 62 it
  // is long black. The far positions are halved so that adding the width cannot overflow.
  const struct {
    int shift;
    std::int64_t bx, by;
    Rgba want;
  } cases[] = {
      {0, 0, 0, 0xFF000028u},
      {0, 1, 1, kOpaqueBlack},
      {1, 0, 0, Mean4(0xFF000028u, 0xFF000050u, 0xFF000078u, kOpaqueBlack)},
      {0, INT64_MAX / 2, 3, kOpaqueBlack},
      {0, -(INT64_MAX / 2), -7, kOpaqueBlack},
      {62, 0, 0, kOpaqueBlack},  // the tree's colour diluted away by black quarters
      {62, -1, -1, kOpaqueBlack},
  };
  for (const auto& c : cases) {
    // Not opaque black, so the black cases prove that the pixel was written.
    Rgba got = 0;
    DrawBlocks(tree, c.shift, c.bx, c.by, 1, 1, &got, 1);
    EXPECT_EQ(got, c.want) << "shift " << c.shift << " at " << c.bx << "," << c.by;
  }
}

}  // namespace
}  // namespace qtree::quadtree
