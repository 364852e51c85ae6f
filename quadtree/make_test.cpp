#include <gtest/gtest.h>

#include <bit>
#include <random>
#include <sstream>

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
  const node* root = tree.Root();
  const auto side =
      static_cast<std::int64_t>(std::bit_ceil(static_cast<std::uint64_t>(std::max(width, height))));
  if (root == nullptr || root->topLeftX != 0 || root->topLeftY != 0 || root->width != side ||
      root->height != side) {
    return "root square";
  }
  std::vector<int> covered(static_cast<std::size_t>(side * side));
  std::vector<const node*> pending{root};
  std::size_t seen = 0;
  while (!pending.empty()) {
    const node* n = pending.back();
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
    const node* c[] = {n->child(n->topLeftNode), n->child(n->topRightNode),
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
  if (seen != tree.nodes.size()) {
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

TEST(MakeFromRowsTest, UniformSquareIsOneLeaf) {
  const Quadtree tree = MakeFromRows(Rows(8, std::vector<std::int64_t>(8, 3)));
  ASSERT_EQ(tree.nodes.size(), 1u);
  EXPECT_TRUE(tree.nodes[0].isLeaf);
  EXPECT_EQ(tree.nodes[0].content, 3);
  EXPECT_EQ(tree.nodes[0].width, 8);
}

TEST(MakeFromRowsTest, UniformFloorCostsItsEdgesNotItsArea) {
  // 1000 x 1000 cells of one value: the nodes follow the floor's right and bottom edges inside
  // the 1024 square, a few thousand, not a million.
  const Rows rows(1000, std::vector<std::int64_t>(1000, 2));
  const Quadtree tree = MakeFromRows(rows);
  EXPECT_EQ(breach(rows, tree), "");
  EXPECT_LT(tree.nodes.size(), 10000u);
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
  EXPECT_LT(tree.nodes.size(), 8u * 65536u);
  Rows got(2, std::vector<std::int64_t>(4));
  tree.GetContent(65533, 0, got);
  EXPECT_EQ(got, (Rows{{65533 % 3, 65534 % 3, -1, -1}, {-1, -1, -1, -1}}));
}

}  // namespace
}  // namespace qtree::quadtree
