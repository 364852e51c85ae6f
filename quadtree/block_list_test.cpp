#include "quadtree/block_list.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace qtree::quadtree {
namespace {

using Block = BlockList::Block;

std::vector<Block> read(const BlockList& list) {
  std::vector<Block> blocks;
  BlockList::Reader r;
  Block b;
  while (list.Next(r, b)) blocks.push_back(b);
  return blocks;
}

TEST(BlockListTest, ReadsBlocksAndTilesCellsBackAsTheirLeaves) {
  BlockList list;
  list.Add(64, 128, 6);
  // The tile at (8, 16): a 4 x 4 square at its top-left, a 2 x 2 one beside it, a cell below
  // that, and the cells of a row's end, none of them a square's part that the cells lack.
  const std::uint64_t cells = 0x0F0F0F0F | (0x303ull << 4) | (1ull << 22) | (0xC0ull << 56);
  list.AddCells(8, 16, cells, 6);
  list.AddCells(0, 0, 0, 0);                 // nothing
  list.AddCells(24, 16, 0x0303ull << 2, 1);  // one 2 x 2 block, a block of its own
  list.Add(-4, 0, 2);                        // back, behind the tile
  list.AddCells(1u << 20, 8, ~std::uint64_t{0} << 1, 9);
  EXPECT_EQ(list.Count(), 1 + 6 + 1 + 1 + 9);
  std::vector<Block> want = {{64, 128, 6}, {8, 16, 2},  {12, 16, 1}, {14, 18, 0},
                             {14, 23, 0},  {15, 23, 0}, {26, 16, 1}, {-4, 0, 2}};
  // All but the first cell of a tile: the three cells left of its first 2 x 2 square, the rest
  // of its top-left quarter and its other quarters.
  const std::int64_t x = 1 << 20;
  want.insert(want.end(), {{x + 1, 8, 0},
                           {x + 2, 8, 1},
                           {x + 4, 8, 2},
                           {x, 9, 0},
                           {x + 1, 9, 0},
                           {x, 10, 1},
                           {x + 2, 10, 1},
                           {x, 12, 2},
                           {x + 4, 12, 2}});
  EXPECT_EQ(read(list), want);
}

}  // namespace
}  // namespace qtree::quadtree
