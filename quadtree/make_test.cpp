#include <gtest/gtest.h>

#include <bit>
#include <random>
#include <sstream>

#include "quadtree/blocks.hpp"
#include "quadtree/byte_rows.hpp"
#include "quadtree/quadtree.hpp"
#include "quadtree/test_tree.hpp"

namespace qtree::quadtree {
namespace {

using testing::CellOf;

// Checks the shape every MakeFromRows tree has and returns a description of the first breach,
// or "" when there is none: the root is the padded power-of-two square at (0, 0); every inner
// node has four children that are its quarters; no inner node has four leaf children of one
// value; the leaves tile the square exactly, each holding the value of all its cells.
std::string breach(const Rows& rows, const Quadtree& tree) {
  std::int64_t width = 0;
  for (const auto& row : rows) {
    width = std::max(width, static_cast<std::int64_t>(row.size()));
  }
  const auto height = static_cast<std::int64_t>(rows.size());
  if (tree.width != width || tree.height != height) {
    return "size";
  }
  if (height == 0) {
    return tree.Root() == nullptr ? "" : "root of an empty floor";
  }
  const NodeRef root = tree.Root();
  const auto side =
      static_cast<std::int64_t>(std::bit_ceil(static_cast<std::uint64_t>(std::max(width, height))));
  if (root == nullptr || root->topLeftX != 0 || root->topLeftY != 0 || root->width != side ||
      root->height != side) {
    return "root square";
  }
  std::vector<int> covered(static_cast<std::size_t>(side * side));
  std::vector<NodeRef> pending{root};
  std::size_t seen = 0;
  while (!pending.empty()) {
    const NodeRef n = pending.back();
    pending.pop_back();
    ++seen;
    std::ostringstream where;
    where << "node at (" << n->topLeftX << ", " << n->topLeftY << ") size " << n->width << ": ";
    if (n->isLeaf) {
      for (std::int64_t y = n->topLeftY; y < n->topLeftY + n->height; ++y) {
        for (std::int64_t x = n->topLeftX; x < n->topLeftX + n->width; ++x) {
          if (CellOf(rows, x, y) != n->content) {
            return where.str() + "content";
          }
          ++covered[static_cast<std::size_t>(y * side + x)];
        }
      }
      continue;
    }
    const NodeRef c[] = {n->child(n->topLeftNode), n->child(n->topRightNode),
                         n->child(n->bottomLeftNode), n->child(n->bottomRightNode)};
    const std::int64_t half = n->width / 2;
    for (int i = 0; i < 4; ++i) {
      if (c[i] == nullptr || c[i]->width != half || c[i]->height != half ||
          c[i]->topLeftX != n->topLeftX + (i % 2) * half ||
          c[i]->topLeftY != n->topLeftY + (i / 2) * half) {
        return where.str() + "quarter " + std::to_string(i);
      }
      pending.push_back(c[i]);
    }
    if (c[0]->isLeaf && c[1]->isLeaf && c[2]->isLeaf && c[3]->isLeaf &&
        c[0]->content == c[1]->content && c[0]->content == c[2]->content &&
        c[0]->content == c[3]->content) {
      return where.str() + "four equal leaves";
    }
  }
  if (seen != 1 + 4 * (tree.groups.size() + tree.leafGroups.size()) ||
      static_cast<std::int64_t>(seen) != tree.GetStats().nodeCount) {
    return "nodes outside the tree";
  }
  for (int count : covered) {
    if (count != 1) {
      return "leaves do not tile the square";
    }
  }
  return "";
}

TEST(MakeFromRowsTest, RandomFloorsHaveTheTreeShape) {
  std::mt19937_64 rng(7);
  for (int f = 0; f < 1000; ++f) {
    const Rows rows = testing::RandomFloor(rng);
    ASSERT_EQ(breach(rows, MakeFromRows(rows)), "") << "floor " << f;
  }
}

// The floor file's rows at one byte a cell make the very tree the same values make as Rows.
TEST(MakeFromRowsTest, ByteRowsMakeTheSameTree) {
  std::mt19937_64 rng(5);
  for (int f = 0; f < 300; ++f) {
    const Rows rows = testing::RandomFloor(rng);
    const ByteRows bytes(rows);
    ASSERT_EQ(bytes, rows) << "floor " << f;
    ASSERT_EQ(MakeFromRows(bytes).GetAsText("t"), MakeFromRows(rows).GetAsText("t")) << f;
  }
}

// Floors of whole 64 x 64 blocks and more, each block of its own kind: uniform, uniform quarters,
// a uniform floor with a few other cells, random cells (of 10 values, of 16), regions, values
// only the cell-by-cell build takes (16 and over, negative), and rows that end inside blocks.
Rows BlockFloor(std::mt19937_64& rng) {
  const auto pick = [&rng](std::int64_t lo, std::int64_t hi) {
    return std::uniform_int_distribution<std::int64_t>(lo, hi)(rng);
  };
  const std::int64_t heights[] = {64, 128, 130, 192, 257};
  const std::int64_t height = heights[pick(0, 4)];
  const std::int64_t width = pick(0, 2) == 0 ? 64 * pick(1, 4) : pick(64, 300);
  Rows rows(static_cast<std::size_t>(height),
            std::vector<std::int64_t>(static_cast<std::size_t>(width)));
  for (std::int64_t by = 0; by < height; by += 64) {
    for (std::int64_t bx = 0; bx < width; bx += 64) {
      const std::int64_t kind = pick(0, 7);
      const std::int64_t base = pick(0, 9);
      const std::int64_t size = std::int64_t{1} << pick(0, 5);
      for (std::int64_t y = by; y < std::min(height, by + 64); ++y) {
        for (std::int64_t x = bx; x < std::min(width, bx + 64); ++x) {
          std::int64_t v = base;
          switch (kind) {
            case 1:
              v = ((x - bx) / 32 + 2 * ((y - by) / 32) + base) % 10;
              break;
            case 2:
              v = pick(0, 200) == 0 ? pick(0, 9) : base;
              break;
            case 3:
              v = pick(0, 9);
              break;
            case 4:
              v = pick(0, 15);
              break;
            case 5:
              v = ((x / size) * 7 + (y / size) * 3) % 5;
              break;
            case 6:
              v = pick(0, 100) == 0 ? (pick(0, 1) ? 20 : -3) : base;
              break;
            default:
              break;
          }
          rows[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)] = v;
        }
      }
    }
  }
  if (pick(0, 3) == 0) {
    for (auto& row : rows) row.resize(static_cast<std::size_t>(pick(0, width)));
  } else if (pick(0, 3) == 0) {
    rows[static_cast<std::size_t>(pick(0, height - 1))].resize(
        static_cast<std::size_t>(pick(0, width)));
  }
  return rows;
}

// Blocks of bytes are built with vector loops where the processor has them, else cell by cell;
// either way the tree is the one the same values make as Rows.
TEST(MakeFromRowsTest, BlocksOfBytesMakeTheSameTree) {
  // Back on however the test ends, so a failed assertion does not switch them off for the rest.
  struct VectorsBackOn {
    ~VectorsBackOn() { blocks::UseForTesting(true); }
  } backOn;
  for (const bool vectors : {true, false}) {
    blocks::UseForTesting(vectors);
    std::mt19937_64 rng(64);
    for (int f = 0; f < 150; ++f) {
      const Rows rows = BlockFloor(rng);
      const Quadtree made = MakeFromRows(rows);
      const Quadtree fromBytes = MakeFromRows(ByteRows(rows));
      const std::string what = "floor " + std::to_string(f) + (vectors ? "" : " cell by cell");
      ASSERT_EQ(breach(rows, fromBytes), "") << what;
      ASSERT_EQ(fromBytes.GetAsText("t"), made.GetAsText("t")) << what;
      EXPECT_EQ(fromBytes.groups.size(), made.groups.size()) << what;
      EXPECT_EQ(fromBytes.leafGroups.size(), made.leafGroups.size()) << what;
      EXPECT_EQ(fromBytes.depth, made.depth) << what;
      EXPECT_EQ(fromBytes.leavesOfSize, made.leavesOfSize) << what;
    }
  }
}

TEST(MakeFromRowsTest, UniformSquareIsOneLeaf) {
  const Quadtree tree = MakeFromRows(Rows(8, std::vector<std::int64_t>(8, 3)));
  ASSERT_EQ(tree.GetStats().nodeCount, 1);
  EXPECT_TRUE(tree.Root()->isLeaf);
  EXPECT_EQ(tree.Root()->content, 3);
  EXPECT_EQ(tree.Root()->width, 8);
}

TEST(MakeFromRowsTest, UniformFloorCostsItsEdgesNotItsArea) {
  // 1000 x 1000 cells of one value: the nodes follow the floor's right and bottom edges inside
  // the 1024 square, a few thousand, not a million.
  const Rows rows(1000, std::vector<std::int64_t>(1000, 2));
  const Quadtree tree = MakeFromRows(rows);
  EXPECT_EQ(breach(rows, tree), "");
  EXPECT_LT(tree.GetStats().nodeCount, 10000);
}

TEST(MakeFromRowsTest, SmallFloorsAsDumped) {
  struct Case {
    Rows rows;
    std::string want;
  };
  const Case cases[] = {
      {{}, "Quadtree t\nwidth: 0, height: 0\nERROR: quadtree has no root node"},
      {{{}},
       "Quadtree t\nwidth: 0, height: 1\n[node, top: (0, 0), width: 1, height: 1, leaf with "
       "content -1]"},
      {{{6}},
       "Quadtree t\nwidth: 1, height: 1\n[node, top: (0, 0), width: 1, height: 1, leaf with "
       "content 6]"},
      {{{4}, {4}},
       "Quadtree t\nwidth: 1, height: 2\n"
       "[node, top: (0, 0), width: 2, height: 2,\n"
       "       topLeft:     [node, top: (0, 0), width: 1, height: 1, leaf with content 4]\n"
       "       topRight:    [node, top: (1, 0), width: 1, height: 1, leaf with content -1]\n"
       "       bottomLeft:  [node, top: (0, 1), width: 1, height: 1, leaf with content 4]\n"
       "       bottomRight: [node, top: (1, 1), width: 1, height: 1, leaf with content -1]\n"
       "]"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(MakeFromRows(c.rows).GetAsText("t"), c.want);
  }
}

TEST(MakeFromRowsTest, LongSingleRowStaysSmall) {
  // One row of the longest line a floor file allows: the padded square is 65536 on a side, but
  // only the blocks along the row exist.
  Rows rows(1, std::vector<std::int64_t>(65535));
  for (std::size_t x = 0; x < rows[0].size(); ++x) {
    rows[0][x] = static_cast<std::int64_t>(x % 3);
  }
  const Quadtree tree = MakeFromRows(rows);
  EXPECT_LT(tree.GetStats().nodeCount, 8 * 65536);
  Rows got(2, std::vector<std::int64_t>(4));
  tree.GetContent(65533, 0, got);
  EXPECT_EQ(got, (Rows{{65533 % 3, 65534 % 3, -1, -1}, {-1, -1, -1, -1}}));
}

}  // namespace
}  // namespace qtree::quadtree

namespace qtree::quadtree {
namespace {

// Bytes a leaf on floors of every kind: the compact form of a region quadtree (its leaves alone,
// 8 bytes each) is the bound, and these trees stay under three quarters of it. A detailed floor,
// whose nodes just above the cells keep their leaves' values in four bytes, stays under a third.
TEST(MakeFromRowsTest, BytesPerLeafStayUnderTheCompactForm) {
  struct Case {
    const char* name;
    Rows rows;
    double bytesALeaf = 6;
  };
  std::mt19937_64 rng(11);
  Rows random(300, std::vector<std::int64_t>(300));
  for (auto& row : random) {
    for (auto& cell : row) cell = static_cast<std::int64_t>(rng() % 5);
  }
  Rows blocks(500, std::vector<std::int64_t>(470, 4));
  for (std::size_t y = 0; y < blocks.size(); ++y) {
    for (std::size_t x = 0; x < blocks[y].size(); ++x) {
      if ((x / 37 + y / 23) % 3 == 0) blocks[y][x] = static_cast<std::int64_t>((x + y) / 100 % 4);
    }
  }
  Rows ell(2000, std::vector<std::int64_t>(1, 0));
  ell[0].assign(2000, 0);
  const Case cases[] = {
      {"random", random, 2.5},
      {"blocks", blocks},
      {"uniform with edges", Rows(1000, std::vector<std::int64_t>(1000, 2))},
      {"ell", ell},
      {"one-cell strips", Rows(5000, std::vector<std::int64_t>(1, 1))},
      {"one long row", Rows(1, std::vector<std::int64_t>(5000, 3))},
  };
  for (const Case& c : cases) {
    const Stats stats = MakeFromRows(c.rows).GetStats();
    EXPECT_GT(stats.leafCount, 20) << c.name;
    EXPECT_LE(static_cast<double>(stats.treeBytes),
              c.bytesALeaf * static_cast<double>(stats.leafCount))
        << c.name;
  }
  // One leaf costs the record and its value.
  const Stats one = MakeFromRows(Rows(64, std::vector<std::int64_t>(64, 1))).GetStats();
  EXPECT_EQ(one.leafCount, 1);
  EXPECT_LE(one.treeBytes, static_cast<std::int64_t>(sizeof(Quadtree) + sizeof(std::int64_t)));
}

// The deepest tree a floor file gives across: its longest line over one-cell lines, a square of
// 65536 cells a side split 16 times. The far corners read right from the dump's view, the
// point lookup and the window fill alike.
TEST(MakeFromRowsTest, DeepestTreeReadsItsFarCorners) {
  Rows rows(65535, std::vector<std::int64_t>(1, 2));
  rows[0].assign(65535, 1);
  rows[0].back() = 3;
  rows.back()[0] = 4;
  const Quadtree tree = MakeFromRows(rows);
  EXPECT_EQ(tree.GetStats().depth, 17);
  EXPECT_EQ(tree.GetCell(65534, 0), 3);
  EXPECT_EQ(tree.GetCell(0, 65534), 4);
  EXPECT_EQ(tree.GetCell(65535, 0), -1);
  Rows got(2, std::vector<std::int64_t>(3));
  tree.GetContent(65533, 0, got);
  EXPECT_EQ(got, (Rows{{1, 3, -1}, {-1, -1, -1}}));
  tree.GetContent(-1, 65533, got);
  EXPECT_EQ(got, (Rows{{-1, 2, -1}, {-1, 4, -1}}));
  // Down the right edge of the first row: a leaf of one cell, 16 levels below the root.
  NodeRef n = tree.Root();
  for (int level = 0; level < 16; ++level) n = n->child(n->topRightNode);
  EXPECT_EQ(n->getAsText(0, 7),
            "[node, top: (65535, 0), width: 1, height: 1, leaf with content -1]");
}

}  // namespace
}  // namespace qtree::quadtree
