#include <algorithm>
#include <array>
#include <bit>
#include <limits>
#include <new>

#include "base/huge_pages.hpp"
#include "quadtree/byte_rows.hpp"
#include "quadtree/quadtree.hpp"
#include "quadtree/stream_builder.hpp"

namespace qtree::quadtree {
namespace {

// Why a padded power-of-two square: every split then halves a side exactly, so no child ever
// covers zero cells, whatever the floor's shape (a one-cell-wide floor included), and the node
// of block (bx, by) at level k covers exactly the cells [bx * 2^k, (bx + 1) * 2^k) x
// [by * 2^k, (by + 1) * 2^k). The padding holds -1, which is what a window reads outside the
// floor anyway, and it merges into a few large leaves.
//
// Because the blocks are aligned, a block's subtree is the same whatever the floor's final size,
// so the rows are built a strip at a time (StreamBuilder): the blocks of one strip's height, each
// by a Builder over the strip alone, then rows of those blocks joined upward as their siblings
// complete. MakeFromRows is the same builder given all the rows, so both make the same storage.
//
// A Builder runs bottom-up: each level marks its blocks mixed (cells differ) or uniform from the
// four blocks below, then one pass down from a block makes nodes for the tree that results. A
// uniform block's value is its top-left cell's, so the levels keep only the marks, one byte per
// block.
//
// Only blocks that hold at least one cell of some row are marked: in each row of blocks, those
// from the first one beyond the longest of its rows onwards, and every row of blocks below the
// last row, lie wholly outside the rows and are uniform -1 without a look at their cells. So each
// level marks at most one block per cell the rows hold plus one per row of blocks, and these
// counts halve from level to level: the build's time and scratch memory follow the cells and
// rows, not the bounding square (one long first row over many short ones would otherwise mark
// the whole square).
//
// A mixed block's mark says which group it becomes (see Quadtree): kOfLeaves, a true bool's
// value, when its quarters are uniform, kOfNodes when one is mixed.
constexpr std::uint8_t kOfLeaves = 1;
constexpr std::uint8_t kOfNodes = 2;

// Cell is the type the rows hold their cells in; Source gives rowCount() and row(y), the
// pointer to and count of row y's cells.
template <class Cell, class Source>
class Builder {
 public:
  explicit Builder(const Source& rows) : rows_(rows), height_(rows.rowCount()) {
    for (std::int64_t y = 0; y < height_; ++y) {
      width_ = std::max(width_, rows.row(y).count);
    }
  }

  std::int64_t width() const { return width_; }
  std::int64_t height() const { return height_; }

  // The whole tree of the rows, in storage reserved at its exact size.
  Quadtree build() {
    Quadtree tree;
    tree.width = width_;
    tree.height = height_;
    if (height_ == 0) {
      return tree;
    }
    const auto side = std::bit_ceil(static_cast<std::uint64_t>(std::max(width_, height_)));
    const int top = std::countr_zero(side);
    markLevels(top);
    // Every node but the root is one of the four children of a mixed block, and each mixed
    // block is one group: of four values when its quarters are all uniform, else of four codes.
    const std::int64_t mixedCount = groupCount_ + leafGroupCount_;
    if (groupCount_ >= std::int64_t{kLeafGroup} || leafGroupCount_ >= std::int64_t{kLeafGroup}) {
      throw std::bad_alloc();  // group indices are 30-bit (see Code): over 16 GiB of groups
    }
    tree.rootX = 0;
    tree.rootY = 0;
    tree.rootWidth = static_cast<std::int64_t>(side);
    tree.rootHeight = tree.rootWidth;
    tree.nodeCount = 1 + 4 * mixedCount;
    tree.leafCount = tree.nodeCount - mixedCount;
    // The deepest leaves are the quarters of the lowest mixed blocks.
    tree.depth = mixedCount == 0 ? 1 : top - lowestMixed_ + 2;
    // Every mixed block's four quarters are nodes, and the mixed ones among them are the mixed
    // blocks a level down: the rest are leaves.
    if (mixedCount == 0) {
      tree.leavesOfSize[static_cast<std::size_t>(top)] = 1;
    }
    for (int k = 1; k <= top && mixedCount > 0; ++k) {
      tree.leavesOfSize[static_cast<std::size_t>(k) - 1] =
          4 * levels_[static_cast<std::size_t>(k)].mixedCount -
          levels_[static_cast<std::size_t>(k) - 1].mixedCount;
    }
    tree.groups.reserve(static_cast<std::size_t>(groupCount_));
    tree.leafGroups.reserve(static_cast<std::size_t>(leafGroupCount_));
    base::AdviseHugePages(tree.groups.data(), tree.groups.capacity() * sizeof(Group));
    base::AdviseHugePages(tree.leafGroups.data(), tree.leafGroups.capacity() * sizeof(LeafGroup));
    tree.root = blockCode(tree, top, 0, 0);
    return tree;
  }

  // Marks the blocks of levels 1 to top.
  void markLevels(int top) {
    levels_.resize(static_cast<std::size_t>(top) + 1);
    for (int k = 1; k <= top; ++k) {
      markLevel(k);
    }
  }

  // Groups of codes and groups of values the tree of all the rows takes (after markLevels of
  // its top level).
  std::int64_t groupCount() const { return groupCount_; }
  std::int64_t leafGroupCount() const { return leafGroupCount_; }

  // Blocks whose cells differ at level k (after markLevels).
  std::int64_t mixedAt(int k) const { return levels_[static_cast<std::size_t>(k)].mixedCount; }

  // Blocks of row `by` at level k that hold a cell of some row: bx from 0 to this, exclusive.
  std::int64_t extent(int k, std::int64_t by) const {
    return k == 0 ? cells(by).count : marks(k, by).count;
  }

  // The code of block (bx, by) at level k (marked), its groups made in `tree`.
  Code blockCode(Quadtree& tree, int k, std::int64_t bx, std::int64_t by) {
    tree_ = &tree;
    const Code made = code(k, bx, by);
    if (IsGroup(made)) {
      fillGroup(k, bx, by, made);
    }
    return made;
  }

 private:
  struct Level {
    std::int64_t rows = 0;  // rows of blocks that meet a row of the floor
    // Row of blocks by has its marks at [first[by], first[by + 1]) in `mixed`: one for each of
    // its blocks that holds a cell of some row, from bx 0 on.
    std::vector<std::int64_t> first;
    // 0 when the block's cells are all alike, kOfLeaves when they differ but each quarter's are
    // alike, kOfNodes when a quarter's cells differ too.
    std::vector<std::uint8_t> mixed;
    std::int64_t mixedCount = 0;  // blocks whose cells differ
  };

  // The marks of one row of blocks at one level; none at level 0, where blocks are cells.
  struct Marks {
    const std::uint8_t* mark = nullptr;
    std::int64_t count = 0;
    bool mixed(std::int64_t bx) const { return bx < count && mark[bx] != 0; }
    std::uint8_t at(std::int64_t bx) const { return bx < count ? mark[bx] : 0; }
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
    const Cell* cell = nullptr;
    std::int64_t count = 0;
    std::int64_t at(std::int64_t x) const { return x < count ? std::int64_t{cell[x]} : -1; }
  };
  Cells cells(std::int64_t y) const {
    if (y >= height_) {
      return {};
    }
    const auto row = rows_.row(y);
    return {row.cells, row.count};
  }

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
    std::int64_t mixedHere = 0;  // mixed blocks with a mixed quarter
    std::int64_t leafGroupsHere = 0;
    for (std::int64_t by = 0; by < level.rows; ++by) {
      const auto at = static_cast<std::size_t>(by);
      std::uint8_t* mixed = level.mixed.data() + level.first[at];
      const std::int64_t columns = level.first[at + 1] - level.first[at];
      std::int64_t bx = 0;
      if (k == 1 && 2 * by + 1 < height_) {
        // The hot loop: blocks whose four cells both rows hold, read straight from the rows.
        const auto upper = rows_.row(2 * by);
        const auto lower = rows_.row(2 * by + 1);
        const std::int64_t whole = std::min(upper.count, lower.count) / 2;
        const Cell* u = upper.cells;
        const Cell* l = lower.cells;
        for (; bx < whole; ++bx) {
          const Cell a = u[2 * bx];
          const bool differ = (a != u[2 * bx + 1]) | (a != l[2 * bx]) | (a != l[2 * bx + 1]);
          mixed[bx] = differ;
          leafGroupsHere += differ;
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
        if (upper.mixed(x) || upper.mixed(x + 1) || lower.mixed(x) || lower.mixed(x + 1)) {
          mixed[bx] = kOfNodes;
          ++mixedHere;
          continue;
        }
        const std::int64_t a = upperCells.at(x << below);
        const bool differ = a != upperCells.at((x + 1) << below) ||
                            a != lowerCells.at(x << below) || a != lowerCells.at((x + 1) << below);
        mixed[bx] = differ;
        leafGroupsHere += differ;
      }
    }
    level.mixedCount = mixedHere + leafGroupsHere;
    groupCount_ += mixedHere;
    leafGroupCount_ += leafGroupsHere;
    if (mixedHere + leafGroupsHere > 0 && lowestMixed_ == 0) {
      lowestMixed_ = k;
    }
  }

  // The code of block (bx, by) at level k: when its cells differ, a new group of its quarters'
  // values if they are all uniform, else a new group of codes, still to fill; a leaf of its value
  // when they do not.
  Code code(int k, std::int64_t bx, std::int64_t by) {
    const std::uint8_t mark = marks(k, by).at(bx);
    if (mark == 0) {
      return leafCode(value(k, bx, by));
    }
    if (mark == kOfLeaves) {
      // The quarters' values are their top-left cells'.
      const int below = k - 1;
      const Cells upper = cells(2 * by << below);
      const Cells lower = cells((2 * by + 1) << below);
      const std::int64_t left = 2 * bx << below;
      const std::int64_t right = (2 * bx + 1) << below;
      tree_->leafGroups.push_back({{valueIndex(upper.at(left)), valueIndex(upper.at(right)),
                                    valueIndex(lower.at(left)), valueIndex(lower.at(right))}});
      return kLeafGroup | static_cast<Code>(tree_->leafGroups.size() - 1);
    }
    tree_->groups.emplace_back();
    return static_cast<Code>(tree_->groups.size() - 1);
  }

  std::uint8_t valueIndex(std::int64_t value) {
    return static_cast<std::uint8_t>(leafCode(value) & 0xFF);
  }

  Code leafCode(std::int64_t value) {
    // Floor values are small: a table for the byte range, the tree's own search for others.
    if (value >= -128 && value < 128) {
      Code& known = byteCodes_[static_cast<std::size_t>(value + 128)];
      if (known == kAbsent) {
        known = tree_->LeafCode(value);
      }
      return known;
    }
    return tree_->LeafCode(value);
  }

  // Fills `group` with the codes of the four quarters of the mixed block (bx, by) at level k
  // (above the first: a mixed block there holds cells, a group of values), then the quarters'
  // own groups, depth first. The groups of four siblings are made side by side: a window fill
  // that steps into a node reads its quarters' groups one after another.
  void fillGroup(int k, std::int64_t bx, std::int64_t by, Code group) {
    const std::int64_t cx = 2 * bx;
    const std::int64_t cy = 2 * by;
    Code codes[4];
    for (int i = 0; i < 4; ++i) {
      codes[i] = code(k - 1, cx + i % 2, cy + i / 2);
    }
    tree_->groups[group].child = {codes[0], codes[1], codes[2], codes[3]};
    for (int i = 0; i < 4; ++i) {
      if (IsGroup(codes[i])) {
        fillGroup(k - 1, cx + i % 2, cy + i / 2, codes[i]);
      }
    }
  }

  const Source& rows_;
  std::int64_t width_ = 0;
  std::int64_t height_ = 0;
  std::vector<Level> levels_;        // index = level; level 0 is the rows themselves
  std::int64_t groupCount_ = 0;      // mixed blocks with a mixed quarter
  std::int64_t leafGroupCount_ = 0;  // mixed blocks whose quarters are all uniform
  int lowestMixed_ = 0;              // the lowest level with a mixed block, 0 when none
  Quadtree* tree_ = nullptr;
  std::array<Code, 256> byteCodes_ = filled(kAbsent);

  static std::array<Code, 256> filled(Code code) {
    std::array<Code, 256> codes;
    codes.fill(code);
    return codes;
  }
};

// Rows of 64-bit cells, as tests and tools give them.
struct VectorRows {
  struct Span {
    const std::int64_t* cells;
    std::int64_t count;
  };
  const Rows& rows;
  std::int64_t rowCount() const { return static_cast<std::int64_t>(rows.size()); }
  Span row(std::int64_t y) const {
    const auto& r = rows[static_cast<std::size_t>(y)];
    return {r.data(), static_cast<std::int64_t>(r.size())};
  }
};

// Rows [first, first + count) of `rows`, numbered from 0.
template <class Source>
struct Slice {
  const Source& rows;
  std::int64_t first;
  std::int64_t count;
  std::int64_t rowCount() const { return count; }
  auto row(std::int64_t y) const { return rows.row(first + y); }
};

}  // namespace

void StreamBuilder::Add(const ByteRows& rows, std::int64_t first, std::int64_t count) {
  addStrips<ByteRows::Cell>(rows, first, count);
}

void StreamBuilder::Add(const Rows& rows, std::int64_t first, std::int64_t count) {
  addStrips<std::int64_t>(VectorRows{rows}, first, count);
}

void StreamBuilder::Reserve(std::int64_t groups, std::int64_t leafGroups) {
  if (groups >= std::int64_t{kLeafGroup} || leafGroups >= std::int64_t{kLeafGroup}) {
    throw std::bad_alloc();  // group indices are 30-bit (see Code): over 16 GiB of groups
  }
  tree_.groups.reserve(static_cast<std::size_t>(groups));
  tree_.leafGroups.reserve(static_cast<std::size_t>(leafGroups));
  base::AdviseHugePages(tree_.groups.data(), tree_.groups.capacity() * sizeof(Group));
  base::AdviseHugePages(tree_.leafGroups.data(), tree_.leafGroups.capacity() * sizeof(LeafGroup));
}

template <class Cell, class Source>
void StreamBuilder::addStrips(const Source& rows, std::int64_t first, std::int64_t count) {
  for (std::int64_t at = first; at < first + count; at += kStripRows) {
    const Slice<Source> strip{rows, at, std::min(kStripRows, first + count - at)};
    Builder<Cell, Slice<Source>> builder(strip);
    width_ = std::max(width_, builder.width());
    if (height_ == 0 && strip.count < kStripRows && builder.width() <= kStripRows) {
      // The whole floor lies within one block, whose square would be larger than the root's.
      tree_ = builder.build();
      height_ = strip.count;
      whole_ = true;
      return;
    }
    builder.markLevels(kStripLevel);
    for (int k = 1; k <= kStripLevel; ++k) {
      mixed_[static_cast<std::size_t>(k)] += builder.mixedAt(k);
    }
    std::vector<Code> codes(static_cast<std::size_t>(builder.extent(kStripLevel, 0)));
    for (std::size_t bx = 0; bx < codes.size(); ++bx) {
      codes[bx] = builder.blockCode(tree_, kStripLevel, static_cast<std::int64_t>(bx), 0);
    }
    checkIndices();
    height_ += strip.count;
    for (std::int64_t y = 0; y < strip.count; ++y) bytesSoFar_ += strip.row(y).count + 1;
    push(kStripLevel, std::move(codes));
  }
  reserveForExpected();
}

void StreamBuilder::reserveForExpected() {
  if (expectedBytes_ <= bytesSoFar_ || bytesSoFar_ == 0) return;
  // A generous guess, once: what is reserved and never used is never touched either, and the
  // rest of the tree is then stored without moving what is built.
  const double scale = 1.1 * static_cast<double>(expectedBytes_) / static_cast<double>(bytesSoFar_);
  expectedBytes_ = -1;
  const auto guess = [scale](std::size_t size) {
    return static_cast<std::int64_t>(static_cast<double>(size) * scale) + 1024;
  };
  try {
    Reserve(std::min(guess(tree_.groups.size()), std::int64_t{kLeafGroup} - 1),
            std::min(guess(tree_.leafGroups.size()), std::int64_t{kLeafGroup} - 1));
  } catch (const std::bad_alloc&) {
    // Then the storage grows as the tree does.
  }
}

void StreamBuilder::checkIndices() const {
  // Group indices are 30-bit (see Code): over 16 GiB of groups.
  if (tree_.groups.size() >= kLeafGroup || tree_.leafGroups.size() >= kLeafGroup) {
    throw std::bad_alloc();
  }
}

Code StreamBuilder::leafCode(std::int64_t value) {
  if (value >= -128 && value < 128) {
    Code& known = byteCodes_[static_cast<std::size_t>(value + 128)];
    if (known == kAbsent) {
      known = tree_.LeafCode(value);
    }
    return known;
  }
  return tree_.LeafCode(value);
}

void StreamBuilder::push(int level, std::vector<Code> codes) {
  for (;; ++level) {
    const auto at = static_cast<std::size_t>(level - kStripLevel);
    if (waiting_.size() <= at) {
      waiting_.resize(at + 1);
      isWaiting_.resize(at + 1);
    }
    if (!isWaiting_[at]) {
      waiting_[at] = std::move(codes);
      isWaiting_[at] = true;
      return;
    }
    codes = join(level, waiting_[at], codes);
    isWaiting_[at] = false;
  }
}

std::vector<Code> StreamBuilder::join(int level, const std::vector<Code>& upper,
                                      const std::vector<Code>& lower) {
  const Code none = leafCode(-1);
  auto at = [none](const std::vector<Code>& row, std::size_t x) {
    return x < row.size() ? row[x] : none;
  };
  std::vector<Code> joined((std::max(upper.size(), lower.size()) + 1) / 2);
  std::int64_t& mixed = mixed_[static_cast<std::size_t>(level) + 1];
  for (std::size_t bx = 0; bx < joined.size(); ++bx) {
    const std::array<Code, 4> quarter = {at(upper, 2 * bx), at(upper, 2 * bx + 1),
                                         at(lower, 2 * bx), at(lower, 2 * bx + 1)};
    const bool leaves = !IsInner(quarter[0]) && !IsInner(quarter[1]) && !IsInner(quarter[2]) &&
                        !IsInner(quarter[3]);
    if (leaves && quarter[0] == quarter[1] && quarter[0] == quarter[2] &&
        quarter[0] == quarter[3]) {
      joined[bx] = quarter[0];
      continue;
    }
    ++mixed;
    if (leaves) {
      tree_.leafGroups.push_back({{static_cast<std::uint8_t>(quarter[0] & 0xFF),
                                   static_cast<std::uint8_t>(quarter[1] & 0xFF),
                                   static_cast<std::uint8_t>(quarter[2] & 0xFF),
                                   static_cast<std::uint8_t>(quarter[3] & 0xFF)}});
      joined[bx] = kLeafGroup | static_cast<Code>(tree_.leafGroups.size() - 1);
    } else {
      tree_.groups.push_back({quarter});
      joined[bx] = static_cast<Code>(tree_.groups.size() - 1);
    }
  }
  checkIndices();
  return joined;
}

Quadtree StreamBuilder::Finish() {
  if (whole_ || height_ == 0) {
    Quadtree tree = std::move(tree_);
    *this = StreamBuilder();
    return tree;
  }
  const auto side = std::bit_ceil(static_cast<std::uint64_t>(std::max(width_, height_)));
  const int top = std::countr_zero(side);
  // Rows of blocks still waiting for a sibling have none below them: the padding's -1.
  for (int level = kStripLevel; level < top; ++level) {
    const auto at = static_cast<std::size_t>(level - kStripLevel);
    if (at < isWaiting_.size() && isWaiting_[at]) {
      isWaiting_[at] = false;
      push(level + 1, join(level, waiting_[at], {}));
    }
  }
  const auto rootAt = static_cast<std::size_t>(top - kStripLevel);
  const bool rootWaiting = rootAt < isWaiting_.size() && isWaiting_[rootAt];
  // A guess that went far over leaves no room behind.
  if (tree_.groups.capacity() - tree_.groups.size() > tree_.groups.size() / 8 + 1024) {
    tree_.groups.shrink_to_fit();
  }
  if (tree_.leafGroups.capacity() - tree_.leafGroups.size() > tree_.leafGroups.size() / 8 + 1024) {
    tree_.leafGroups.shrink_to_fit();
  }
  tree_.root = rootWaiting && !waiting_[rootAt].empty() ? waiting_[rootAt][0] : leafCode(-1);
  tree_.width = width_;
  tree_.height = height_;
  tree_.rootX = 0;
  tree_.rootY = 0;
  tree_.rootWidth = static_cast<std::int64_t>(side);
  tree_.rootHeight = tree_.rootWidth;
  const auto mixedCount = static_cast<std::int64_t>(tree_.groups.size() + tree_.leafGroups.size());
  tree_.nodeCount = 1 + 4 * mixedCount;
  tree_.leafCount = tree_.nodeCount - mixedCount;
  if (mixedCount == 0) {
    tree_.depth = 1;
    tree_.leavesOfSize[static_cast<std::size_t>(top)] = 1;
  } else {
    int lowest = 1;
    while (mixed_[static_cast<std::size_t>(lowest)] == 0) ++lowest;
    tree_.depth = top - lowest + 2;
    for (int k = 1; k <= top; ++k) {
      tree_.leavesOfSize[static_cast<std::size_t>(k) - 1] =
          4 * mixed_[static_cast<std::size_t>(k)] - mixed_[static_cast<std::size_t>(k) - 1];
    }
  }
  Quadtree tree = std::move(tree_);
  *this = StreamBuilder();
  return tree;
}

namespace {

// The rows are all in memory already, so their marks, counted first, size the tree's storage
// exactly: it keeps no room it will not use, and never moves while it grows.
template <class Cell, class Input, class Source>
Quadtree makeExact(const Input& input, const Source& rows) {
  StreamBuilder builder;
  {
    Builder<Cell, Source> counter(rows);
    if (counter.height() > 0) {
      const auto side =
          std::bit_ceil(static_cast<std::uint64_t>(std::max(counter.width(), counter.height())));
      counter.markLevels(std::countr_zero(side));
      builder.Reserve(counter.groupCount(), counter.leafGroupCount());
    }
  }
  builder.Add(input, 0, rows.rowCount());
  return builder.Finish();
}

}  // namespace

Quadtree MakeFromRows(const Rows& rows) { return makeExact<std::int64_t>(rows, VectorRows{rows}); }

Quadtree MakeFromRows(const ByteRows& rows) { return makeExact<ByteRows::Cell>(rows, rows); }

}  // namespace qtree::quadtree
