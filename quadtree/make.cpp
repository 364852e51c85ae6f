#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstdlib>
#include <limits>

#include "quadtree/quadtree.hpp"

namespace qtree::quadtree {
namespace {

// Why a padded power-of-two square: every split then halves a side exactly, so no child ever
// covers zero cells, whatever the floor's shape (a one-cell-wide floor included), and the node
// of block (bx, by) at level k covers exactly the cells [bx * 2^k, (bx + 1) * 2^k) x
// [by * 2^k, (by + 1) * 2^k). The padding holds -1, which is what a window reads outside the
// floor anyway, and it merges into a few large leaves.
//
// The build runs bottom-up: each level marks its blocks mixed (cells differ) or uniform from the
// four blocks below, then one pass down from the root makes nodes for the tree that results, into
// storage reserved at its exact final size. A uniform block's value is its top-left cell's, so
// the levels keep only the marks, one byte per block; and only blocks that meet the floor are
// marked, the rest of the square being uniform -1.
class Builder {
 public:
  explicit Builder(const Rows& rows)
      : rows_(rows), height_(static_cast<std::int64_t>(rows.size())) {
    for (const auto& row : rows) {
      width_ = std::max(width_, static_cast<std::int64_t>(row.size()));
    }
  }

  Quadtree build() {
    Quadtree tree;
    tree.width = width_;
    tree.height = height_;
    if (height_ == 0) {
      return tree;
    }
    const auto side = std::bit_ceil(static_cast<std::uint64_t>(std::max(width_, height_)));
    const int top = std::countr_zero(side);
    levels_.resize(static_cast<std::size_t>(top) + 1);
    for (int k = 1; k <= top; ++k) {
      markLevel(k);
    }
    // Every node but the root is one of the four children of a mixed block.
    const std::int64_t total = 1 + 4 * mixedCount_;
    if (total > std::numeric_limits<std::int32_t>::max()) {
      // Child distances are 32-bit (see ChildRef); such a tree would need over 128 GiB.
      std::fputs("quadtree: floor too large for a quadtree\n", stderr);
      std::abort();
    }
    nodes_ = &tree.nodes;
    nodes_->reserve(static_cast<std::size_t>(total));
    // The storage never moves while the tree is made: it was reserved at its final size.
    append(top, 0, 0);
    if (!tree.nodes.front().isLeaf) {
      appendChildren(top, 0, 0, 0);
    }
    return tree;
  }

 private:
  struct Level {
    std::int64_t columns = 0;         // blocks marked per row: those that meet the floor
    std::int64_t rows = 0;            // rows of blocks marked
    std::vector<std::uint8_t> mixed;  // 1 when the block's cells differ
  };

  std::int64_t cell(std::int64_t x, std::int64_t y) const {
    if (y >= height_) {
      return -1;
    }
    const auto& row = rows_[static_cast<std::size_t>(y)];
    return x < static_cast<std::int64_t>(row.size()) ? row[static_cast<std::size_t>(x)] : -1;
  }

  bool isMixed(int k, std::int64_t bx, std::int64_t by) const {
    if (k == 0) {
      return false;
    }
    const Level& level = levels_[static_cast<std::size_t>(k)];
    return bx < level.columns && by < level.rows &&
           level.mixed[static_cast<std::size_t>(by * level.columns + bx)] != 0;
  }

  // The value of a uniform block; blocks outside the floor have their top-left cell outside too.
  std::int64_t value(int k, std::int64_t bx, std::int64_t by) const {
    return cell(bx << k, by << k);
  }

  void markLevel(int k) {
    Level& level = levels_[static_cast<std::size_t>(k)];
    const std::int64_t size = std::int64_t{1} << k;
    level.columns = (width_ + size - 1) >> k;
    level.rows = (height_ + size - 1) >> k;
    level.mixed.resize(static_cast<std::size_t>(level.columns * level.rows));
    std::int64_t mixedHere = 0;
    for (std::int64_t by = 0; by < level.rows; ++by) {
      std::uint8_t* mixed = level.mixed.data() + by * level.columns;
      std::int64_t bx = 0;
      if (k == 1 && 2 * by + 1 < height_) {
        // The hot loop: blocks whose four cells both rows hold, read straight from the rows.
        const auto& upper = rows_[static_cast<std::size_t>(2 * by)];
        const auto& lower = rows_[static_cast<std::size_t>(2 * by + 1)];
        const auto whole = static_cast<std::int64_t>(std::min(upper.size(), lower.size()) / 2);
        const std::int64_t* u = upper.data();
        const std::int64_t* l = lower.data();
        for (; bx < whole; ++bx) {
          const std::int64_t a = u[2 * bx];
          const bool differ = (a != u[2 * bx + 1]) | (a != l[2 * bx]) | (a != l[2 * bx + 1]);
          mixed[bx] = differ;
          mixedHere += differ;
        }
      }
      // Blocks at the floor's ragged or outer edge, and every block above the first level.
      const int below = k - 1;
      for (; bx < level.columns; ++bx) {
        const std::int64_t x = 2 * bx;
        const std::int64_t y = 2 * by;
        bool differ = isMixed(below, x, y) || isMixed(below, x + 1, y) ||
                      isMixed(below, x, y + 1) || isMixed(below, x + 1, y + 1);
        if (!differ) {
          const std::int64_t a = value(below, x, y);
          differ = a != value(below, x + 1, y) || a != value(below, x, y + 1) ||
                   a != value(below, x + 1, y + 1);
        }
        mixed[bx] = differ;
        mixedHere += differ;
      }
    }
    mixedCount_ += mixedHere;
  }

  // Appends the node of block (bx, by) at level k, its children still unlinked.
  void append(int k, std::int64_t bx, std::int64_t by) {
    node& made = nodes_->emplace_back();
    made.topLeftX = bx << k;
    made.topLeftY = by << k;
    made.width = std::int64_t{1} << k;
    made.height = made.width;
    if (!isMixed(k, bx, by)) {
      made.isLeaf = true;
      made.content = value(k, bx, by);
    }
  }

  // Appends the four children of the mixed block (bx, by) at level k, whose node is `parent`,
  // side by side, then the children's own children, depth first. Siblings side by side: a
  // window fill that steps into a node reads all four children's rectangles, so they share a few
  // adjacent cache lines; and every subtree below a node is still one contiguous run.
  void appendChildren(int k, std::int64_t bx, std::int64_t by, std::int64_t parent) {
    const auto first = static_cast<std::int64_t>(nodes_->size());
    const std::int64_t cx = 2 * bx;
    const std::int64_t cy = 2 * by;
    append(k - 1, cx, cy);
    append(k - 1, cx + 1, cy);
    append(k - 1, cx, cy + 1);
    append(k - 1, cx + 1, cy + 1);
    node& made = (*nodes_)[static_cast<std::size_t>(parent)];
    const auto distance = static_cast<std::int32_t>(first - parent);
    made.topLeftNode.offset = distance;
    made.topRightNode.offset = distance + 1;
    made.bottomLeftNode.offset = distance + 2;
    made.bottomRightNode.offset = distance + 3;
    if (k == 1) {
      return;  // cells: no recursion for the level that holds most of a detailed floor's nodes
    }
    for (std::int64_t i = 0; i < 4; ++i) {
      if (!(*nodes_)[static_cast<std::size_t>(first + i)].isLeaf) {
        appendChildren(k - 1, cx + i % 2, cy + i / 2, first + i);
      }
    }
  }

  const Rows& rows_;
  std::int64_t width_ = 0;
  std::int64_t height_ = 0;
  std::vector<Level> levels_;  // index = level; level 0 is the rows themselves
  std::int64_t mixedCount_ = 0;
  std::vector<node>* nodes_ = nullptr;
};

}  // namespace

Quadtree MakeFromRows(const Rows& rows) { return Builder(rows).build(); }

}  // namespace qtree::quadtree
