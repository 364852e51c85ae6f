#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <limits>
#include <new>

#include "quadtree/blocks.hpp"
#include "quadtree/byte_rows.hpp"
#include "quadtree/node_colours.hpp"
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
// so the rows are built a strip at a time (StreamBuilder): the blocks of one strip's height from
// the strip's cells alone, then rows of those blocks joined upward as their sibling rows
// complete. MakeFromRows is the same builder given all the rows, so both make the same storage.
//
// Every level is made from the one below, from the cells up: four equal leaves become one leaf,
// four leaves that differ a group of their values, anything else a group of the four codes. So
// the tree is canonical (no four equal leaves under one node) and its groups are written once,
// in the order their blocks complete; a level's codes, four bytes a block, are scratch for the
// next level only.
//
// Only blocks that hold at least one cell of some row are made: in each row of blocks, those
// from the first one beyond the longest of its rows onwards, and every row of blocks below the
// last row, lie wholly outside the rows and are uniform -1 without a look at their cells. So each
// level makes at most one block per cell the rows hold plus one per row of blocks, and these
// counts halve from level to level: the build's time and scratch memory follow the cells and
// rows, not the bounding square (one long first row over many short ones would otherwise make
// the whole square).
//
// Rows of bytes, as the floor file gives them, are built a block of 64 x 64 cells at a time, so
// that a block's cells and scratch stay in the cache. A block that every row of a full strip
// holds whole goes through vector loops (buildFullBlock, blocks.hpp, where the processor has
// them; elsewhere every strip is built cell by cell): one reading of its cells
// says which of its 2 x 2 groups are uniform, bit masks and value rows say it for each level
// above, and only mixed blocks make groups. Blocks at the rows' ends, and the few whose cells
// hold a value met there first, take the cell-by-cell build above on their own column. A
// strip's groups are stored block by block, each block's level by level, so a block's subtree
// lies together in the storage.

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

// The cells [x, x + kStripRows) of every row of `rows`, numbered from 0: one column of blocks.
template <class Source>
struct Columns {
  const Source& rows;
  std::int64_t x;
  std::int64_t rowCount() const { return rows.rowCount(); }
  auto row(std::int64_t y) const {
    auto r = rows.row(y);
    if (r.count <= x) return decltype(r){r.cells, 0};
    return decltype(r){r.cells + x, std::min(r.count - x, StreamBuilder::kStripRows)};
  }
};

static_assert(StreamBuilder::kStripRows == blocks::kSide);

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
}

template <class Cell, class Source>
void StreamBuilder::addStrips(const Source& rows, std::int64_t first, std::int64_t count) {
  for (std::int64_t at = first; at < first + count; at += kStripRows) {
    const Slice<Source> strip{rows, at, std::min(kStripRows, first + count - at)};
    std::int64_t stripWidth = 0;
    for (std::int64_t y = 0; y < strip.count; ++y) {
      const std::int64_t length = strip.row(y).count;
      stripWidth = std::max(stripWidth, length);
      bytesSoFar_ += length + 1;
    }
    width_ = std::max(width_, stripWidth);
    if (height_ == 0 && strip.count < kStripRows && stripWidth <= kStripRows) {
      // The whole floor lies within one block, whose square would be larger than the root's.
      const auto side =
          std::bit_ceil(static_cast<std::uint64_t>(std::max(stripWidth, strip.count)));
      std::vector<Code> root;
      buildStrip<Cell>(strip, std::countr_zero(side), root);
      wholeRoot_ = root.empty() ? leafCode(-1) : root[0];
      height_ = strip.count;
      whole_ = true;
      return;
    }
    std::vector<Code> codes;
    bool inBlocks = false;
#if QTREE_VECTOR_BLOCKS
    if constexpr (sizeof(Cell) == 1) {
      inBlocks = blocks::Available();
      if (inBlocks) buildByteStrip(strip, stripWidth, codes);
    }
#endif
    if (!inBlocks) buildStrip<Cell>(strip, kStripLevel, codes);
    checkIndices();
    height_ += strip.count;
    push(kStripLevel, std::move(codes));
    colourNew();
  }
  reserveForExpected();
}

void StreamBuilder::UseColours(const Palette& palette) {
  colouring_ = true;
  tree_.colours.palette = palette;
}

void StreamBuilder::colourNew() {
  if (!colouring_ || counting_ || colourWhole_) return;
  Quadtree::Colours& c = tree_.colours;
  // The values met so far: a strip may bring new ones.
  for (std::size_t v = 0; v < tree_.values.size(); ++v)
    c.ofValue[v] = c.palette.Of(tree_.values[v]);
  if (c.ofGroup.capacity() < tree_.groups.capacity()) c.ofGroup.reserve(tree_.groups.capacity());
  colourWhole_ = !detail::colourGroupsInOrder(tree_);
}

Code StreamBuilder::combineMixed(int level, Code a, Code b, Code c, Code d) {
  const bool leaves = !IsInner(a) && !IsInner(b) && !IsInner(c) && !IsInner(d);
  if (leaves && a == b && a == c && a == d) {
    return a;
  }
  ++mixed_[static_cast<std::size_t>(level)];
  if (leaves) {
    if (counting_) {
      ++countedLeafGroups_;
      return kLeafGroup;
    }
    tree_.leafGroups.push_back(
        {{static_cast<std::uint8_t>(a & 0xFF), static_cast<std::uint8_t>(b & 0xFF),
          static_cast<std::uint8_t>(c & 0xFF), static_cast<std::uint8_t>(d & 0xFF)}});
    return kLeafGroup | static_cast<Code>(tree_.leafGroups.size() - 1);
  }
  if (counting_) {
    ++countedGroups_;
    return 0;
  }
  tree_.groups.push_back({{a, b, c, d}});
  return static_cast<Code>(tree_.groups.size() - 1);
}

#if QTREE_VECTOR_BLOCKS
template <class Source>
void StreamBuilder::buildByteStrip(const Source& rows, std::int64_t width, std::vector<Code>& out) {
  const std::int64_t blockCount = (width + kStripRows - 1) / kStripRows;
  // Blocks [0, fullBlocks) lie within every row of a full strip.
  std::int64_t fullBlocks = 0;
  std::array<const ByteRows::Cell*, kStripRows> starts{};
  if (rows.rowCount() == kStripRows) {
    std::int64_t shortest = width;
    for (std::int64_t y = 0; y < kStripRows; ++y) {
      const auto row = rows.row(y);
      starts[static_cast<std::size_t>(y)] = row.cells;
      shortest = std::min(shortest, row.count);
    }
    fullBlocks = shortest / kStripRows;
  }
  out.reserve(out.size() + static_cast<std::size_t>(blockCount));
  std::array<const ByteRows::Cell*, kStripRows> block{};
  for (std::int64_t bx = 0; bx < blockCount; ++bx) {
    if (bx < fullBlocks) {
      // A block's 64 rows lie apart, too many streams for the processor to see coming: ask for
      // the next block's while this one is built.
      if (bx + 1 < fullBlocks) {
        for (std::size_t y = 0; y < block.size(); ++y) {
          __builtin_prefetch(starts[y] + (bx + 1) * kStripRows);
          __builtin_prefetch(starts[y] + (bx + 1) * kStripRows + kStripRows - 1);
        }
      }
      for (std::size_t y = 0; y < block.size(); ++y) block[y] = starts[y] + bx * kStripRows;
      const Code code = buildFullBlock(block.data());
      if (code != kAbsent) {
        out.push_back(code);
        continue;
      }
    }
    buildStrip<ByteRows::Cell>(Columns<Source>{rows, bx * kStripRows}, kStripLevel, out);
  }
}

Code StreamBuilder::buildFullBlock(const ByteRows::Cell* const* rows) {
  if (!scratch_) scratch_ = std::make_unique<BlockScratch>();
  BlockScratch& s = *scratch_;
  constexpr int kTop = kStripLevel;
  // Which blocks are uniform, level by level: at level 1 those whose four cells are equal, above
  // it those whose four quarters are uniform and of one value.
  const int cells =
      blocks::SummarizeCells(rows, known16_.data(), s.uniform[1].data(), s.value[1].data());
  if (cells & 1) return leafCode(rows[0][0]);      // uniform
  if (!counting_ && !(cells & 2)) return kAbsent;  // a value not met yet, or one over 15
  s.leafChildren[1].fill(0xFFFFFFFFu);
  for (int k = 2; k <= kTop; ++k) {
    const auto level = static_cast<std::size_t>(k);
    const std::size_t side = std::size_t{64} >> k;
    const std::size_t below = 2 * side;
    for (std::size_t i = 0; i < side; ++i) {
      const std::uint64_t both = s.uniform[level - 1][2 * i] & s.uniform[level - 1][2 * i + 1];
      const std::uint64_t leaves = blocks::EvenBits(both & both >> 1);
      const std::uint64_t same = blocks::SummarizePairs(
          &s.value[level - 1][below * 2 * i], &s.value[level - 1][below * (2 * i + 1)],
          static_cast<int>(below), &s.value[level][side * i]);
      s.leafChildren[level][i] = leaves;
      s.uniform[level][i] = same & leaves;
    }
  }
  if (counting_) {
    for (int k = 1; k <= kTop; ++k) {
      const auto level = static_cast<std::size_t>(k);
      const std::size_t side = std::size_t{64} >> k;
      const std::uint64_t all = (std::uint64_t{1} << side) - 1;
      for (std::size_t i = 0; i < side; ++i) {
        const std::uint64_t mixed = ~s.uniform[level][i] & all;
        const std::uint64_t leaves = s.leafChildren[level][i];
        mixed_[level] += blocks::CountBits(mixed);
        countedLeafGroups_ += blocks::CountBits(mixed & leaves);
        countedGroups_ += blocks::CountBits(mixed & ~leaves);
      }
    }
    return 0;  // any inner code: only the counts are kept
  }

  const std::size_t leafBase = tree_.leafGroups.size();
  const std::size_t groupBase = tree_.groups.size();
  if (leafBase + s.leafGroups.size() >= kLeafGroup || groupBase + s.groups.size() >= kLeafGroup) {
    throw std::bad_alloc();  // group indices are 30-bit (see Code)
  }
  // Every block gets its code, but only mixed blocks make groups; above level 1 only they are
  // visited one by one, so the work follows the tree's groups, not the block's cells.
  std::size_t leafGroups = 0;
  std::size_t groups = 0;
  // Level 1: a uniform block is a leaf of its value, a mixed one the group of its four cells.
  for (std::size_t i = 0; i < 32; ++i) {
    leafGroups += static_cast<std::size_t>(
        blocks::CellCodes(rows[2 * i], rows[2 * i + 1], &s.value[1][32 * i], lut16_.data(),
                          static_cast<std::uint32_t>(s.uniform[1][i]),
                          static_cast<std::uint32_t>(leafBase + leafGroups),
                          &s.leafGroups[leafGroups], &s.code[1][32 * i]));
  }
  mixed_[1] += static_cast<std::int64_t>(leafGroups);
  // Above: a uniform block is its quarters' leaf, a mixed one over four leaves the group of
  // their values, any other the group of its quarters' codes.
  for (int k = 2; k <= kTop; ++k) {
    const auto level = static_cast<std::size_t>(k);
    const std::size_t side = std::size_t{64} >> k;
    const std::size_t below = 2 * side;
    const std::uint64_t all = (std::uint64_t{1} << side) - 1;
    const std::size_t madeBefore = leafGroups + groups;
    for (std::size_t i = 0; i < side; ++i) {
      const Code* u = &s.code[level - 1][below * 2 * i];
      const Code* l = u + below;
      Code* codes = &s.code[level][side * i];
      for (std::size_t j = 0; j < side; ++j) codes[j] = u[2 * j];
      const std::uint64_t leaves = s.leafChildren[level][i];
      for (std::uint64_t mixed = ~s.uniform[level][i] & all; mixed != 0; mixed &= mixed - 1) {
        const auto j = static_cast<std::size_t>(__builtin_ctzll(mixed));
        const Code* a = u + 2 * j;
        const Code* c = l + 2 * j;
        if ((leaves >> j) & 1) {
          s.leafGroups[leafGroups] = {
              {static_cast<std::uint8_t>(a[0]), static_cast<std::uint8_t>(a[1]),
               static_cast<std::uint8_t>(c[0]), static_cast<std::uint8_t>(c[1])}};
          codes[j] = kLeafGroup | static_cast<Code>(leafBase + leafGroups++);
        } else {
          std::memcpy(s.groups[groups].child.data(), a, 2 * sizeof(Code));
          std::memcpy(s.groups[groups].child.data() + 2, c, 2 * sizeof(Code));
          codes[j] = static_cast<Code>(groupBase + groups++);
        }
      }
    }
    mixed_[level] += static_cast<std::int64_t>(leafGroups + groups - madeBefore);
  }
  tree_.leafGroups.insert(tree_.leafGroups.end(), s.leafGroups.begin(),
                          s.leafGroups.begin() + static_cast<std::ptrdiff_t>(leafGroups));
  tree_.groups.insert(tree_.groups.end(), s.groups.begin(),
                      s.groups.begin() + static_cast<std::ptrdiff_t>(groups));
  return s.code[kTop][0];
}

#endif  // QTREE_VECTOR_BLOCKS

template <class Cell, class Source>
void StreamBuilder::buildStrip(const Source& rows, int top, std::vector<Code>& out) {
  const std::int64_t height = rows.rowCount();
  if (top == 0) {
    // A single cell's square.
    const auto row = rows.row(0);
    out.push_back(leafCode(row.count > 0 ? std::int64_t{row.cells[0]} : -1));
    return;
  }
  // Only blocks that hold a cell of some row are kept, row of blocks by row of blocks: those
  // past the longest of a row of blocks' rows are uniform -1 without a look at them, so the
  // work and the scratch follow the cells and rows, not the strip's bounding rectangle (one
  // long row over short ones would otherwise cost the whole rectangle).
  std::vector<std::int64_t>* first = &firsts_[0];
  std::vector<Code>* codes = &codes_[0];
  std::int64_t blockRows = (height + 1) / 2;
  first->assign(static_cast<std::size_t>(blockRows) + 1, 0);
  for (std::int64_t by = 0; by < blockRows; ++by) {
    const std::int64_t upper = rows.row(2 * by).count;
    const std::int64_t lower = 2 * by + 1 < height ? rows.row(2 * by + 1).count : 0;
    (*first)[static_cast<std::size_t>(by) + 1] =
        (*first)[static_cast<std::size_t>(by)] + (std::max(upper, lower) + 1) / 2;
  }
  codes->resize(static_cast<std::size_t>(first->back()));
  for (std::int64_t by = 0; by < blockRows; ++by) {
    const auto upper = rows.row(2 * by);
    const Cell* u = upper.cells;
    const std::int64_t upperCount = upper.count;
    const Cell* l = nullptr;
    std::int64_t lowerCount = 0;
    if (2 * by + 1 < height) {
      const auto lower = rows.row(2 * by + 1);
      l = lower.cells;
      lowerCount = lower.count;
    }
    Code* out = codes->data() + (*first)[static_cast<std::size_t>(by)];
    const std::int64_t blocks =
        (*first)[static_cast<std::size_t>(by) + 1] - (*first)[static_cast<std::size_t>(by)];
    const std::int64_t whole = std::min(upperCount, lowerCount) / 2;
    std::int64_t bx = 0;
    // The hot loop: blocks whose four cells both rows hold.
    while (bx < whole) {
      std::int64_t end = whole;
      if constexpr (sizeof(Cell) == 1) {
        // Four blocks at a time where all their cells are alike, as most are on a floor of
        // regions: eight cells of each row compared at once.
        if (bx + 4 <= whole) {
          std::uint64_t upperWord;
          std::uint64_t lowerWord;
          std::memcpy(&upperWord, u + 2 * bx, 8);
          std::memcpy(&lowerWord, l + 2 * bx, 8);
          if (upperWord == lowerWord && upperWord == (upperWord & 0xFF) * 0x0101010101010101u) {
            const Code same = leafCode(u[2 * bx]);
            out[bx] = out[bx + 1] = out[bx + 2] = out[bx + 3] = same;
            bx += 4;
            continue;
          }
        }
        end = std::min(whole, bx + 4);
      }
      for (; bx < end; ++bx) {
        const Cell a = u[2 * bx];
        if (a == u[2 * bx + 1] && a == l[2 * bx] && a == l[2 * bx + 1]) {
          out[bx] = leafCode(a);
        } else {
          // One by one: a value met first takes the next index, the same in every build.
          const Code topLeft = leafCode(a);
          const Code topRight = leafCode(u[2 * bx + 1]);
          const Code bottomLeft = leafCode(l[2 * bx]);
          const Code bottomRight = leafCode(l[2 * bx + 1]);
          out[bx] = combine(1, topLeft, topRight, bottomLeft, bottomRight);
        }
      }
    }
    // -1 joins the values only when some block holds it.
    auto cell = [this](const Cell* row, std::int64_t count, std::int64_t x) {
      return leafCode(x < count ? std::int64_t{row[x]} : -1);
    };
    for (; bx < blocks; ++bx) {
      const Code topLeft = cell(u, upperCount, 2 * bx);
      const Code topRight = cell(u, upperCount, 2 * bx + 1);
      const Code bottomLeft = cell(l, lowerCount, 2 * bx);
      const Code bottomRight = cell(l, lowerCount, 2 * bx + 1);
      out[bx] = combine(1, topLeft, topRight, bottomLeft, bottomRight);
    }
  }
  // Each level above from the four blocks below.
  for (int k = 2; k <= top; ++k) {
    const std::vector<std::int64_t>& below = *first;
    const std::vector<Code>& belowCodes = *codes;
    const std::int64_t belowRows = blockRows;
    std::vector<std::int64_t>* next = first == &firsts_[0] ? &firsts_[1] : &firsts_[0];
    std::vector<Code>* nextCodes = codes == &codes_[0] ? &codes_[1] : &codes_[0];
    blockRows = (belowRows + 1) / 2;
    auto extent = [&below, belowRows](std::int64_t by) {
      return by < belowRows
                 ? below[static_cast<std::size_t>(by) + 1] - below[static_cast<std::size_t>(by)]
                 : std::int64_t{0};
    };
    next->assign(static_cast<std::size_t>(blockRows) + 1, 0);
    for (std::int64_t by = 0; by < blockRows; ++by) {
      (*next)[static_cast<std::size_t>(by) + 1] =
          (*next)[static_cast<std::size_t>(by)] +
          (std::max(extent(2 * by), extent(2 * by + 1)) + 1) / 2;
    }
    nextCodes->resize(static_cast<std::size_t>(next->back()));
    for (std::int64_t by = 0; by < blockRows; ++by) {
      const std::int64_t upperCount = extent(2 * by);
      const std::int64_t lowerCount = extent(2 * by + 1);
      const Code* u = belowCodes.data() + below[static_cast<std::size_t>(2 * by)];
      const Code* l = lowerCount > 0
                          ? belowCodes.data() + below[static_cast<std::size_t>(2 * by + 1)]
                          : nullptr;
      Code* out = nextCodes->data() + (*next)[static_cast<std::size_t>(by)];
      const std::int64_t blocks =
          (*next)[static_cast<std::size_t>(by) + 1] - (*next)[static_cast<std::size_t>(by)];
      const std::int64_t whole = std::min(upperCount, lowerCount) / 2;
      std::int64_t bx = 0;
      for (; bx < whole; ++bx) {
        out[bx] = combine(k, u[2 * bx], u[2 * bx + 1], l[2 * bx], l[2 * bx + 1]);
      }
      auto at = [this](const Code* row, std::int64_t count, std::int64_t x) {
        return x < count ? row[x] : leafCode(-1);
      };
      for (; bx < blocks; ++bx) {
        out[bx] = combine(k, at(u, upperCount, 2 * bx), at(u, upperCount, 2 * bx + 1),
                          at(l, lowerCount, 2 * bx), at(l, lowerCount, 2 * bx + 1));
      }
    }
    first = next;
    codes = nextCodes;
  }
  // The strip's top row of blocks.
  out.insert(out.end(), codes->begin(), codes->begin() + (*first)[1]);
}

void StreamBuilder::reserveForExpected() {
  if (expectedBytes_ <= bytesSoFar_ || bytesSoFar_ == 0) return;
  // Moving the storage costs a copy of it, and for that moment twice its memory; room reserved
  // and never used costs nothing, as its pages are never touched. So the storage is sized, with
  // a fifth to spare, for a floor that goes on as the rows so far did, and sized again (from
  // more rows, so better) only when the tree looks like outgrowing it all the same.
  const double ratio = static_cast<double>(expectedBytes_) / static_cast<double>(bytesSoFar_);
  auto room = [this, ratio](const auto& storage) -> std::int64_t {
    const double projected = static_cast<double>(storage.size()) * ratio;
    if (guessed_ && projected <= static_cast<double>(storage.capacity())) {
      return 0;
    }
    return std::min(static_cast<std::int64_t>(projected * 1.2) + 1024,
                    std::int64_t{kLeafGroup} - 1);
  };
  const std::int64_t groups = room(tree_.groups);
  const std::int64_t leafGroups = room(tree_.leafGroups);
  guessed_ = true;
  if (groups == 0 && leafGroups == 0) return;
  try {
    Reserve(groups, leafGroups);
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

Code StreamBuilder::newLeafCode(std::int64_t value) {
  const Code code = tree_.LeafCode(value);
  if (value >= -128 && value < 128) {
    byteCodes_[static_cast<std::size_t>(value + 128)] = code;
  }
  if (value >= 0 && value < 16) {
    lut16_[static_cast<std::size_t>(value)] = static_cast<std::uint8_t>(code & 0xFF);
    known16_[static_cast<std::size_t>(value)] = 0xFF;
  }
  return code;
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
  // -1 joins the values only when some block holds it.
  auto at = [this](const std::vector<Code>& row, std::size_t x) {
    return x < row.size() ? row[x] : leafCode(-1);
  };
  std::vector<Code> joined((std::max(upper.size(), lower.size()) + 1) / 2);
  for (std::size_t bx = 0; bx < joined.size(); ++bx) {
    joined[bx] = combine(level + 1, at(upper, 2 * bx), at(upper, 2 * bx + 1), at(lower, 2 * bx),
                         at(lower, 2 * bx + 1));
  }
  checkIndices();
  return joined;
}

Quadtree StreamBuilder::Finish() {
  if (height_ == 0) {
    const bool colouring = colouring_;
    const Palette palette = tree_.colours.palette;
    *this = StreamBuilder();
    Quadtree empty;
    if (colouring) SetColours(empty, palette);
    return empty;
  }
  const auto side = std::bit_ceil(static_cast<std::uint64_t>(std::max(width_, height_)));
  const int top = std::countr_zero(side);
  if (!whole_) {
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
    wholeRoot_ = rootWaiting && !waiting_[rootAt].empty() ? waiting_[rootAt][0] : leafCode(-1);
  }
  // A guess that went far over leaves no room behind. Room up to half the tree stays: it was
  // never touched, so it takes no memory, and giving it back would copy the tree.
  if (tree_.groups.capacity() - tree_.groups.size() > tree_.groups.size() / 2 + 1024) {
    tree_.groups.shrink_to_fit();
  }
  if (tree_.leafGroups.capacity() - tree_.leafGroups.size() > tree_.leafGroups.size() / 2 + 1024) {
    tree_.leafGroups.shrink_to_fit();
  }
  if (colouring_ && !counting_) {
    colourNew();
    auto& ofGroup = tree_.colours.ofGroup;
    if (ofGroup.capacity() - ofGroup.size() > ofGroup.size() / 2 + 1024) ofGroup.shrink_to_fit();
    ofGroup.reserve(tree_.groups.capacity());  // edits take a colour wherever they take a group
  }
  tree_.root = wholeRoot_;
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
  const bool colouring = colouring_ && !counting_, whole = colourWhole_;
  Quadtree tree = std::move(tree_);
  *this = StreamBuilder();
  if (colouring && whole) {
    SetColours(tree, tree.colours.palette);  // never for groups as built, but right whatever
  } else if (colouring) {
    tree.colours.on = true;
  }
  return tree;
}

// The rows are all in memory already, so a first pass that only counts sizes the tree's storage
// exactly: it keeps no room it will not use, and never moves while it grows.
template <class Input>
Quadtree StreamBuilder::makeExact(const Input& rows, std::int64_t count) {
  StreamBuilder counter;
  counter.counting_ = true;
  counter.Add(rows, 0, count);
  StreamBuilder builder;
  builder.Reserve(counter.countedGroups_, counter.countedLeafGroups_);
  builder.Add(rows, 0, count);
  return builder.Finish();
}

Quadtree MakeFromRows(const Rows& rows) {
  return StreamBuilder::makeExact(rows, static_cast<std::int64_t>(rows.size()));
}

Quadtree MakeFromRows(const ByteRows& rows) {
  return StreamBuilder::makeExact(rows, rows.rowCount());
}

}  // namespace qtree::quadtree
