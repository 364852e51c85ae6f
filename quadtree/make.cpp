#include <algorithm>
#include <bit>
#include <limits>
#include <new>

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
// the levels keep only the marks, one byte per block.
//
// Only blocks that hold at least one cell of some row are marked: in each row of blocks, those
// from the first one beyond the longest of its rows onwards, and every row of blocks below the
// last row, lie wholly outside the rows and are uniform -1 without a look at their cells. So each
// level marks at most one block per cell the rows hold plus one per row of blocks, and these
// counts halve from level to level: the build's time and scratch memory follow the cells and
// rows, not the bounding square (one long first row over many short ones would otherwise mark
// the whole square).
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
      // Child distances are 32-bit (see ChildRef); such a tree would need over 128 GiB, more
      // than this process could ever be given.
      throw std::bad_alloc();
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
    std::int64_t rows = 0;  // rows of blocks that meet a row of the floor
    // Row of blocks by has its marks at [first[by], first[by + 1]) in `mixed`: one for each of
    // its blocks that holds a cell of some row, from bx 0 on.
    std::vector<std::int64_t> first;
    std::vector<std::uint8_t> mixed;  // 1 when the block's cells differ
  };

  // The marks of one row of blocks at one level; none at level 0, where blocks are cells.
  struct Marks {
    const std::uint8_t* mark = nullptr;
    std::int64_t count = 0;
    bool mixed(std::int64_t bx) const { return bx < count && mark[bx] != 0; }
  };
  Marks marks(int k, std::int64_t by) const {
    if (k == 0) {
      return {};
    }
    const Level& level = levels_[static_cast<std::size_t>(k)];
    if (by >= level.rows) {
      return {};
    }
    const auto at = static_cast<std::size_t>(by);
    return {level.mixed.data() + level.first[at], level.first[at + 1] - level.first[at]};
  }

  // The cells of one floor row, -1 beyond its end and for rows below the last.
  struct Cells {
    const std::int64_t* cell = nullptr;
    std::int64_t count = 0;
    std::int64_t at(std::int64_t x) const { return x < count ? cell[x] : -1; }
  };
  Cells cells(std::int64_t y) const {
    if (y >= height_) {
      return {};
    }
    const auto& row = rows_[static_cast<std::size_t>(y)];
    return {row.data(), static_cast<std::int64_t>(row.size())};
  }

  // Blocks of row `by` at level k that hold a cell of some row: bx from 0 to this, exclusive.
  std::int64_t extent(int k, std::int64_t by) const {
    return k == 0 ? cells(by).count : marks(k, by).count;
  }

  bool isMixed(int k, std::int64_t bx, std::int64_t by) const { return marks(k, by).mixed(bx); }

  // The value of a uniform block; blocks outside the floor have their top-left cell outside too.
  std::int64_t value(int k, std::int64_t bx, std::int64_t by) const {
    return cells(by << k).at(bx << k);
  }

  void markLevel(int k) {
    Level& level = levels_[static_cast<std::size_t>(k)];
    const std::int64_t size = std::int64_t{1} << k;
    level.rows = (height_ + size - 1) >> k;
    level.first.resize(static_cast<std::size_t>(level.rows) + 1);
    const int below = k - 1;
    for (std::int64_t by = 0; by < level.rows; ++by) {
      // A block holds a cell of some row when one of its four quarters does.
      const std::int64_t lower = std::max(extent(below, 2 * by), extent(below, 2 * by + 1));
      level.first[static_cast<std::size_t>(by) + 1] =
          level.first[static_cast<std::size_t>(by)] + (lower + 1) / 2;
    }
    level.mixed.resize(static_cast<std::size_t>(level.first.back()));
    std::int64_t mixedHere = 0;
    for (std::int64_t by = 0; by < level.rows; ++by) {
      const auto at = static_cast<std::size_t>(by);
      std::uint8_t* mixed = level.mixed.data() + level.first[at];
      const std::int64_t columns = level.first[at + 1] - level.first[at];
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
      // Blocks at the floor's ragged or outer edge, and every block above the first level: the
      // marks of the two rows of quarters below, and the rows that hold the quarters' top-left
      // cells, are looked up once per row of blocks.
      const Marks upper = marks(below, 2 * by);
      const Marks lower = marks(below, 2 * by + 1);
      const Cells upperCells = cells(2 * by << below);
      const Cells lowerCells = cells((2 * by + 1) << below);
      for (; bx < columns; ++bx) {
        const std::int64_t x = 2 * bx;
        bool differ = upper.mixed(x) || upper.mixed(x + 1) || lower.mixed(x) || lower.mixed(x + 1);
        if (!differ) {
          const std::int64_t a = upperCells.at(x << below);
          differ = a != upperCells.at((x + 1) << below) || a != lowerCells.at(x << below) ||
                   a != lowerCells.at((x + 1) << below);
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
