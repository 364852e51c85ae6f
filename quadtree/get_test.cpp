/*
 * Checks three ways of reading a quadtree: filling a window of cells, looking up one cell, and
 * visiting the leaves that meet a range. Trees come from rows through MakeFromRows, or are put
 * together by hand where a node must lack a child. Windows hold a stale marker before the fill, so
 * a cell the fill skips shows up as a mismatch. Fixed tables cover the edges, then a seeded random
 * run compares windows with the rows themselves.
 */
#include <gtest/gtest.h>

#include <limits>
#include <random>
#include <sstream>

#include "quadtree/quadtree.hpp"
#include "quadtree/test_tree.hpp"

namespace qtree::quadtree {

// Kept out of the unnamed namespace, beside LeafArea: GoogleTest finds PrintTo by
// argument-dependent lookup.
void PrintTo(const LeafArea& a, std::ostream* os) {
  *os << "(" << a.x << ", " << a.y << ") " << a.width << "x" << a.height << " = " << a.value
      << (a.absent ? " absent" : "");
}

namespace {

using testing::CellOf;
using testing::HandMade;
using testing::Inner;
using testing::Leaf;

constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kStale = 777;  // what a window holds before the fill

Rows window(std::size_t width, std::size_t height) {
  return Rows(height, std::vector<std::int64_t>(width, kStale));
}

struct WindowCase {
  std::string label;
  Rows floor;
  std::int64_t topLeftX;
  std::int64_t topLeftY;
  Rows want;  // its shape is the window's
};

void PrintTo(const WindowCase& c, std::ostream* os) { *os << c.label; }

class WindowTest : public ::testing::TestWithParam<WindowCase> {};

TEST_P(WindowTest, FillsEveryCell) {
  const WindowCase& c = GetParam();
  // The copy is for the shape alone, ragged rows included; its values must be overwritten, or an
  // untouched window would pass.
  Rows got = c.want;
  for (auto& row : got) {
    std::fill(row.begin(), row.end(), kStale);
  }
  MakeFromRows(c.floor).GetContent(c.topLeftX, c.topLeftY, got);
  EXPECT_EQ(got, c.want);
}

// Labels become part of the test names, so they must be unique and free of spaces. In FloorInside
// the window starts at (-2, -1), so floor cell (0, 0) lands in column 2 of row 1. FarPositive
// starts at x = kMax - 1 with three columns: the last would lie at kMax + 1, past the type's
// range, and must still read -1.
INSTANTIATE_TEST_SUITE_P(
    Windows, WindowTest,
    ::testing::Values(
        WindowCase{"FloorAtTopLeft",
                   {{0, 1, 2}, {3, 4}},
                   0,
                   0,
                   {{0, 1, 2, -1, -1}, {3, 4, -1, -1, -1}, {-1, -1, -1, -1, -1}}},
        WindowCase{"FloorInside",
                   {{0, 1, 2}, {3, 4}},
                   -2,
                   -1,
                   {{-1, -1, -1, -1, -1}, {-1, -1, 0, 1, 2}, {-1, -1, 3, 4, -1}}},
        WindowCase{"EmptyFloor", {}, -1, -1, {{-1, -1}, {-1, -1}}},
        WindowCase{"OnlyEmptyRows", {{}, {}, {}}, 0, 0, {{-1, -1}, {-1, -1}}},
        WindowCase{"FarNegative", {{5}}, kMin, kMin, {{-1, -1, -1}}},
        WindowCase{"FarPositive", {{5}}, kMax - 1, kMax, {{-1, -1, -1}, {-1, -1, -1}}},
        WindowCase{"PastTheRightEdge", {{1, 2}, {3, 4}}, 1, 0, {{2, -1, -1}, {4, -1, -1}}},
        WindowCase{"PaddingReadsMinusOne", {{1, 2, 3}}, 0, 0, {{1, 2, 3, -1}, {-1, -1, -1, -1}}},
        WindowCase{"RaggedHolder",
                   {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}},
                   -1,
                   0,
                   {{-1, 1, 2, 3, -1}, {-1}, {-1, 7, 8}}},
        WindowCase{"RaggedHolderFarOut", {{1}}, kMax - 1, 0, {{-1}, {-1, -1, -1, -1}}},
        WindowCase{"RowsWithoutCells", {{1}}, 0, 0, {{}, {}}},
        WindowCase{"NoRows", {{1}}, 0, 0, {}}),
    [](const auto& info) { return info.param.label; });

TEST(GetContentTest, AbsentChildReadsMinusOneNotStale) {
  // Children run top left, top right, bottom left, bottom right. The fourth is left out, so (1, 1)
  // has no leaf either; window column 2 lies outside the root.
  const Quadtree tree = HandMade(
      2, 2, Inner(0, 0, 2, 2, {Leaf(0, 0, 1, 1, 1), testing::Absent(), Leaf(0, 1, 1, 1, 3)}));
  Rows got = window(3, 2);
  tree.GetContent(0, 0, got);
  EXPECT_EQ(got, (Rows{{1, -1, -1}, {3, -1, -1}}));
  EXPECT_EQ(tree.GetCell(1, 0), -1);
  EXPECT_EQ(tree.GetCell(0, 1), 3);
}

// The walk GetContent fills windows with, offered to whoever draws leaves: each leaf that meets
// the cells, whole, in the dump's order, and a hand-made tree's missing child as absent.
TEST(VisitLeavesTest, GivesTheLeavesThatMeetTheCells) {
  const Quadtree made = MakeFromRows({{0, 1, 2}, {3, 4}});
  const Quadtree hand = HandMade(
      2, 2, Inner(5, 7, 2, 2, {Leaf(5, 7, 1, 1, 1), testing::Absent(), Leaf(5, 8, 1, 1, 3)}));
  struct Case {
    const Quadtree& tree;
    // Half-open: (1, 1) to (3, 2) is two cells of row 1, and a range with x1 = 0 meets nothing of
    // a floor starting at 0.
    std::int64_t x0, y0, x1, y1;
    std::vector<LeafArea> want;
  };
  const Case cases[] = {
      {made,
       0,
       0,
       4,
       4,
       {{0, 0, 1, 1, 0},
        {1, 0, 1, 1, 1},
        {0, 1, 1, 1, 3},
        {1, 1, 1, 1, 4},
        {2, 0, 1, 1, 2},
        {3, 0, 1, 1, -1},
        {2, 1, 1, 1, -1},
        {3, 1, 1, 1, -1},
        {0, 2, 2, 2, -1},
        {2, 2, 2, 2, -1}}},
      {made, 1, 1, 3, 2, {{1, 1, 1, 1, 4}, {2, 1, 1, 1, -1}}},
      {made, -9, -9, 0, 9, {}},
      {made, kMin, kMin, kMax, kMax,
       [&] {
         // The exact 4x4 root square gives the leaves that the full 64-bit range must give too.
         std::vector<LeafArea> all;
         made.VisitLeaves(0, 0, 4, 4, [&all](const LeafArea& l) { all.push_back(l); });
         return all;
       }()},
      {hand, 6, 7, 7, 9, {{6, 7, 1, 1, -1, true}, {6, 8, 1, 1, -1, true}}},
  };
  for (const Case& c : cases) {
    std::vector<LeafArea> got;
    c.tree.VisitLeaves(c.x0, c.y0, c.x1, c.y1, [&got](const LeafArea& l) { got.push_back(l); });
    EXPECT_EQ(got, c.want) << c.x0 << "," << c.y0 << " to " << c.x1 << "," << c.y1;
  }
}

// The test that matters most: over thousands of seeded floors and windows, every window cell
// equals a direct lookup in the rows.
TEST(GetContentTest, MatchesDirectLookupOnRandomFloors) {
  std::mt19937_64 rng(20240305);
  const auto pick = [&rng](std::int64_t lo, std::int64_t hi) {
    return std::uniform_int_distribution<std::int64_t>(lo, hi)(rng);
  };
  int windows = 0;
  for (int f = 0; f < 400; ++f) {
    const Rows floor = testing::RandomFloor(rng);
    const Quadtree tree = MakeFromRows(floor);
    const std::int64_t reach = 45;
    for (int w = 0; w < 25; ++w, ++windows) {
      Rows got =
          window(static_cast<std::size_t>(pick(0, 24)), static_cast<std::size_t>(pick(0, 20)));
      // About one window in ten gets a row of another length, from 0 to 30 cells. The empty check
      // must come before the row is picked, as pick(0, -1) is not a valid range.
      if (pick(0, 9) == 0 && !got.empty()) {
        got[static_cast<std::size_t>(pick(0, static_cast<std::int64_t>(got.size()) - 1))].resize(
            static_cast<std::size_t>(pick(0, 30)), kStale);
      }
      std::int64_t x0 = pick(-reach, reach);
      std::int64_t y0 = pick(-reach, reach);
      // About one window in twenty starts within 5 of an end of the range. From x0 = kMax - 2,
      // column 2 is the last real position and column 3 onwards must read -1.
      if (pick(0, 19) == 0) {
        x0 = pick(0, 1) == 0 ? kMin + pick(0, 5) : kMax - pick(0, 5);
      }
      tree.GetContent(x0, y0, got);
      for (std::size_t y = 0; y < got.size(); ++y) {
        for (std::size_t x = 0; x < got[y].size(); ++x) {
          // Positions past the int64 range hold no cell; keep the reference free of overflow.
          const bool inRange = x0 <= kMax - static_cast<std::int64_t>(x);
          const std::int64_t want = inRange ? CellOf(floor, x0 + static_cast<std::int64_t>(x),
                                                     y0 + static_cast<std::int64_t>(y))
                                            : -1;
          ASSERT_EQ(got[y][x], want) << "floor " << f << " window " << w << " at (" << x0 << ", "
                                     << y0 << "), cell (" << x << ", " << y << ")";
          // inRange is tested first because the sum passed to GetCell would otherwise overflow.
          if (inRange && pick(0, 15) == 0) {
            ASSERT_EQ(
                tree.GetCell(x0 + static_cast<std::int64_t>(x), y0 + static_cast<std::int64_t>(y)),
                want);
          }
        }
      }
    }
  }
  // 400 floors of 25 windows each; shrinking either loop fails here.
  EXPECT_EQ(windows, 10000);
}

}  // namespace
}  // namespace qtree::quadtree
