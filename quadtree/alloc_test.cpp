// Counts the bytes MakeFromRows allocates: the build's cost follows the cells the rows hold and
// the nodes it makes, not the square that bounds the floor.
#include <gtest/gtest.h>

#include <cstdint>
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
    const std::int64_t scratch =
        AllocatedBytes() - before -
        (tree.GetStats().treeBytes - static_cast<std::int64_t>(sizeof tree));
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

}  // namespace
}  // namespace qtree::quadtree
