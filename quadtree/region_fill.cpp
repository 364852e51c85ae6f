#include "quadtree/region_fill.hpp"

#include <algorithm>
#include <bit>

#include "quadtree/editor.hpp"

namespace qtree::quadtree {
namespace detail {
namespace {

// Which quarter of its node of side 2^(k + 1) holds cell (x, y).
std::size_t quarterOf(std::int64_t x, std::int64_t y, int k) {
  return static_cast<std::size_t>(((x >> k) & 1) | (((y >> k) & 1) << 1));
}

bool paintable(const Quadtree& t) {
  return t.root != kAbsent && t.rootX == 0 && t.rootY == 0 && t.rootWidth == t.rootHeight &&
         std::has_single_bit(static_cast<std::uint64_t>(t.rootWidth));
}

}  // namespace

TreePath::TreePath(Quadtree& tree) : t_(tree) {
  top_ = tree.root == kAbsent ? 0 : exponentOf(tree.rootWidth);
  k_ = top_;
  path_[static_cast<std::size_t>(top_)] = tree.root;
}

void TreePath::MoveTo(std::int64_t x, std::int64_t y, int k) {
  // Every node from the level where the two cells' coordinates first agree upward holds both.
  const int common = std::bit_width(static_cast<std::uint64_t>((x ^ x_) | (y ^ y_)));
  // In locals: the codes written below are of a type that may alias the level.
  int level = std::max(k_, std::max(common, k));
  x_ = x;
  y_ = y;
  Code* const path = path_.data();
  const Group* const groups = t_.groups.data();
  const LeafGroup* const leafGroups = t_.leafGroups.data();
  Code code = path[level];
  while (level > k && IsInner(code)) {
    --level;
    const auto q = quarterOf(x, y, level);
    code = IsGroup(code) ? groups[code].child[q] : kLeaf | leafGroups[code - kLeafGroup].value[q];
    path[level] = code;
  }
  k_ = level;
}

void TreePath::Down(std::size_t q, std::int64_t x, std::int64_t y) {
  const Code code = path_[static_cast<std::size_t>(k_)];
  --k_;
  path_[static_cast<std::size_t>(k_)] =
      IsGroup(code) ? t_.groups[code].child[q] : kLeaf | t_.leafGroups[code - kLeafGroup].value[q];
  x_ = x;
  y_ = y;
}

Code TreePath::Sibling(std::size_t q) const {
  const Code parent = path_[static_cast<std::size_t>(k_) + 1];
  if (IsGroup(parent)) return t_.groups[parent].child[q];
  return kLeaf | t_.leafGroups[parent - kLeafGroup].value[q];
}

void TreePath::Recolour(Code leaf) {
  path_[static_cast<std::size_t>(k_)] = leaf;
  if (k_ == top_) {
    t_.root = leaf;
    return;
  }
  const Code parent = path_[static_cast<std::size_t>(k_) + 1];
  const std::size_t q = quarterOf(x_, y_, k_);
  if (IsGroup(parent)) {
    t_.groups[parent].child[q] = leaf;
  } else {
    t_.leafGroups[parent - kLeafGroup].value[q] = static_cast<std::uint8_t>(leaf & 0xFF);
  }
  MendColours();
}

void TreePath::MendColours() { coloursUp(k_ + 1, k_ + 1, k_ + 1); }

void TreePath::DeferColours() {
  if (!t_.colours.on) return;
  defer_ = true;
}

void TreePath::coloursUp(int from, int fresh, int mendFrom) {
  if (!t_.colours.on) return;
  if (!defer_) {
    mendColoursUp(t_, path_, mendFrom, top_);
    return;
  }
  for (int k = from; k <= top_; ++k) {
    const Code code = path_[static_cast<std::size_t>(k)];
    if (!IsGroup(code)) continue;
    std::vector<Code>& marks = marks_[static_cast<std::size_t>(k)];
    // A node marked already has its ancestors marked, unless it is new here. The walk goes from
    // leaf to neighbouring leaf, so the node last marked at a level is the one met again.
    if (!marks.empty() && marks.back() == code && k >= fresh) return;
    try {
      marks.push_back(code);
    } catch (const std::bad_alloc&) {
      // No room for marks: everything marked mended now, and this path at once.
      MendMarked();
      for (int j = from; j <= top_; ++j) {
        const Code c = path_[static_cast<std::size_t>(j)];
        if (IsGroup(c) && !recolourGroup(t_, c) && j >= fresh) return;
      }
      return;
    }
  }
}

void TreePath::MendMarked() {
  // Level by level from the cells up, so that every node's children are mended before it. A
  // node met twice (marked at another level too, its slot freed and taken again) is mended from
  // its children each time, the last time at or above its own level. A freed slot's colour is
  // garbage anyway.
  for (auto& level : marks_) {
    for (const Code code : level) recolourGroup(t_, code);
    level.clear();
  }
}

void TreePath::Replace(Code code) {
  path_[static_cast<std::size_t>(k_)] = code;
  MendUp();
}

void TreePath::MendUp() {
  Editor edit(t_);
  const int from = k_ + 1;
  for (int k = k_; k < top_; ++k) {
    const Code parent = path_[static_cast<std::size_t>(k) + 1];
    std::array<Code, 4> child = t_.Children(parent);
    child[quarterOf(x_, y_, k)] = path_[static_cast<std::size_t>(k)];
    const Code joined = edit.join(parent, child, k + 1);
    if (joined == parent) {
      // Changed in place: nothing above changes but colours, up to one that stays.
      coloursUp(from, k + 1, k + 2);
      return;
    }
    path_[static_cast<std::size_t>(k) + 1] = joined;
    // A merged node is a leaf now: the path ends there.
    if (!IsInner(joined)) k_ = k + 1;
  }
  t_.root = path_[static_cast<std::size_t>(top_)];
  coloursUp(from, top_ + 1, top_ + 1);
}

void TreePath::Merge(int k, Code leaf) {
  if (k_ != k || k_ == top_) return;  // inside a leaf merged already, or the root
  const Code parent = path_[static_cast<std::size_t>(k_) + 1];
  if (IsGroup(parent)) {
    const auto& child = t_.groups[parent].child;
    if (child[0] != leaf || child[1] != leaf || child[2] != leaf || child[3] != leaf) return;
  } else {
    const auto& value = t_.leafGroups[parent - kLeafGroup].value;
    const auto v = static_cast<std::uint8_t>(leaf & 0xFF);
    if (value[0] != v || value[1] != v || value[2] != v || value[3] != v) return;
  }
  Editor(t_).makeRoom(0, 2);
  MendUp();
}

void TreePath::Paint(int k, Code leaf) {
  Editor edit(t_);
  const Code code = Node();
  if (k_ > k) {
    // Inside a larger leaf: a chain of nodes down to the block, three leaves of the old value
    // beside each.
    if (code == leaf) return;
    edit.makeRoom(k_ - k + 1, 2);
    const int m = k_ - k;
    t_.nodeCount += 4 * m;
    t_.leafCount += 3 * m;
    --t_.leavesOfSize[static_cast<std::size_t>(k_)];
    ++t_.leavesOfSize[static_cast<std::size_t>(k)];
    Code below = leaf;
    path_[static_cast<std::size_t>(k)] = leaf;
    for (int j = k + 1; j <= k_; ++j) {
      t_.leavesOfSize[static_cast<std::size_t>(j) - 1] += 3;
      std::array<Code, 4> child{code, code, code, code};
      child[quarterOf(x_, y_, j - 1)] = below;
      below = j == k + 1 ? edit.takeLeafGroup(Editor::valuesOf(child)) : edit.takeGroup(child);
      path_[static_cast<std::size_t>(j)] = below;
    }
    const int chainTop = k_;
    k_ = k;
    // The chain's top replaces the leaf in its parent.
    for (int j = chainTop; j < top_; ++j) {
      const Code parent = path_[static_cast<std::size_t>(j) + 1];
      std::array<Code, 4> child = t_.Children(parent);
      child[quarterOf(x_, y_, j)] = path_[static_cast<std::size_t>(j)];
      const Code joined = edit.join(parent, child, j + 1);
      if (joined == parent) {
        coloursUp(k + 1, j + 1, j + 2);  // the chain and the joins above it new
        return;
      }
      path_[static_cast<std::size_t>(j) + 1] = joined;
    }
    t_.root = path_[static_cast<std::size_t>(top_)];
    coloursUp(k + 1, top_ + 1, top_ + 1);
    return;
  }
  edit.makeRoom(0, 2);
  if (IsInner(code)) {
    edit.makeDropRoom(1);
    edit.dropLater(code, k_);
    ++t_.leafCount;
    ++t_.leavesOfSize[static_cast<std::size_t>(k_)];
  }
  path_[static_cast<std::size_t>(k_)] = leaf;
  MendUp();
}

}  // namespace detail

namespace {

// The tile bits of a square of side 2^k with its top-left cell at (0, 0), k <= 3.
constexpr std::uint64_t kSquare[4] = {0x1, 0x303, 0x0F0F0F0F, ~std::uint64_t{0}};
constexpr std::uint64_t kColumn0 = 0x0101010101010101;

// The tile bits of the quarters' top-left cells of a square of side 2^k at the tile's top-left
// cell; and of the quarters and of their top-left cells for each set of quarters (bit q for
// quarter q), k = 1 to 3.
constexpr int kOffset[4][4] = {{0, 0, 0, 0}, {0, 1, 8, 9}, {0, 2, 16, 18}, {0, 4, 32, 36}};
using QuarterTable = std::array<std::array<std::uint64_t, 16>, 4>;
constexpr QuarterTable quarterTable(bool whole) {
  QuarterTable table{};
  for (int k = 1; k <= 3; ++k) {
    for (unsigned set = 0; set < 16; ++set) {
      for (unsigned q = 0; q < 4; ++q) {
        if ((set >> q) & 1) table[k][set] |= (whole ? kSquare[k - 1] : 1) << kOffset[k][q];
      }
    }
  }
  return table;
}
constexpr QuarterTable kQuarters = quarterTable(true), kCorners = quarterTable(false);
// The top-left cells of the aligned squares of side 2^k in a tile.
constexpr std::uint64_t kAligned[4] = {~std::uint64_t{0}, 0x0055005500550055, 0x0000001100000011,
                                       0x1};

// Which of four bytes equal `b`: bit i for byte i (the lowest first), by bit tricks on all four
// at once (the high bit of a byte's difference from b, with its low bits' carry, says unequal).
unsigned equalBytes(std::uint32_t bytes, std::uint8_t b) {
  const std::uint32_t x = bytes ^ (0x01010101u * b);
  const std::uint32_t unequal = (((x & 0x7F7F7F7Fu) + 0x7F7F7F7Fu) | x) & 0x80808080u;
  // The four high bits, moved together by a multiplication whose terms never meet.
  return ((((~unequal & 0x80808080u) >> 7) * 0x00204081u) >> 21) & 0xF;
}

std::uint32_t bytesOf(const LeafGroup& g) {
  return g.value[0] | (std::uint32_t{g.value[1]} << 8) | (std::uint32_t{g.value[2]} << 16) |
         (std::uint32_t{g.value[3]} << 24);
}

// For each set of four bytes (bit i for byte i), the bits of those bytes.
constexpr auto kByteMasks = [] {
  std::array<std::uint32_t, 16> masks{};
  for (unsigned set = 0; set < 16; ++set) {
    for (unsigned i = 0; i < 4; ++i) {
      if ((set >> i) & 1) masks[set] |= 0xFFu << (8 * i);
    }
  }
  return masks;
}();

// The leaves of a tile's subtree, read and recoloured in place: the cells of the old value and
// of the new one as tile bits, and the top-left cells of the old value's leaves. Templates on
// the level, and the four children one by one rather than in a loop, so that the few levels of
// a tile unroll into straight code.
struct TileLeaves {
  Group* groups;
  LeafGroup* leafGroups;
  Code old, fresh;
  std::uint64_t oldCells = 0, freshCells = 0, tops = 0;

  // Adds the cells of the inner node `code` of side 2^K whose top-left cell is bit `at`.
  template <int K>
  void read(Code code, int at) {
    if (!IsGroup(code)) {
      // Four leaves, a quarter each: their bits straight from the bytes.
      const std::uint32_t bytes = bytesOf(leafGroups[code - kLeafGroup]);
      const unsigned ofOld = equalBytes(bytes, static_cast<std::uint8_t>(old & 0xFF));
      const unsigned ofNew = equalBytes(bytes, static_cast<std::uint8_t>(fresh & 0xFF));
      oldCells |= kQuarters[K][ofOld] << at;
      freshCells |= kQuarters[K][ofNew] << at;
      tops |= kCorners[K][ofOld] << at;
      return;
    }
    const std::array<Code, 4> child = groups[code].child;
    const auto one = [&](std::size_t i) {
      const Code c = child[i];
      const int place = at + kOffset[K][i];
      if (IsInner(c)) {
        // A node of one cell is a leaf, so below a Group of 2 x 2 cells there is none.
        if constexpr (K > 1) read<K - 1>(c, place);
      } else if (c == old) {
        oldCells |= kSquare[K - 1] << place;
        tops |= std::uint64_t{1} << place;
      } else if (c == fresh) {
        freshCells |= kSquare[K - 1] << place;
      }
    };
    one(0);
    one(1);
    one(2);
    one(3);
  }

  // Gives the leaves among the cells `filled` (all of the old value) below the inner node `code`
  // of side 2^K at bit `at` the new value. A leaf is connected and of one value: all of it is
  // filled, or none, so its top-left cell tells.
  template <int K>
  void paint(Code code, int at, std::uint64_t filled) {
    const auto corner = [filled, at](std::size_t i) {
      return static_cast<unsigned>((filled >> (at + kOffset[K][i])) & 1);
    };
    if (!IsGroup(code)) {
      const unsigned set = corner(0) | (corner(1) << 1) | (corner(2) << 2) | (corner(3) << 3);
      LeafGroup& g = leafGroups[code - kLeafGroup];
      const std::uint32_t mask = kByteMasks[set];
      const std::uint32_t bytes = (bytesOf(g) & ~mask) | ((0x01010101u * (fresh & 0xFF)) & mask);
      for (std::size_t i = 0; i < 4; ++i) g.value[i] = static_cast<std::uint8_t>(bytes >> (8 * i));
      return;
    }
    auto& child = groups[code].child;
    const auto one = [&](std::size_t i) {
      if (IsInner(child[i])) {
        if constexpr (K > 1) {
          const int place = at + kOffset[K][i];
          if ((kSquare[K - 1] << place) & filled) paint<K - 1>(child[i], place, filled);
        }
      } else if (corner(i) != 0) {
        child[i] = fresh;
      }
    };
    one(0);
    one(1);
    one(2);
    one(3);
  }
};

// The top-left cells of the aligned squares of side 2 * half wholly among `cells`, given those of
// the squares of side `half`; other bits come out wrong, and are never read.
template <int half>
std::uint64_t whole(std::uint64_t cells) {
  return cells & (cells >> half) & (cells >> (8 * half)) & (cells >> (9 * half));
}

// Whether giving the cells `filled` the new value, where `fresh` held it already, makes four
// equal leaves of some node's children in a tile, so that it needs mending. Its nodes are
// canonical before, so a node ends as four equal leaves only where its square holds the new value
// now but held neither the new value nor the old one (in one leaf, filled whole) before. Right
// for tiles smaller than 8 x 8 too: their squares beyond the tile lack cells.
bool merges(std::uint64_t fresh, std::uint64_t filled) {
  const std::uint64_t after1 = whole<1>(fresh | filled), fresh1 = whole<1>(fresh),
                      filled1 = whole<1>(filled);
  const std::uint64_t after2 = whole<2>(after1), fresh2 = whole<2>(fresh1),
                      filled2 = whole<2>(filled1);
  const std::uint64_t after3 = whole<4>(after2), fresh3 = whole<4>(fresh2),
                      filled3 = whole<4>(filled2);
  return ((after1 & ~(fresh1 | filled1) & kAligned[1]) |
          (after2 & ~(fresh2 | filled2) & kAligned[2]) |
          (after3 & ~(fresh3 | filled3) & kAligned[3])) != 0;
}

// The cells of `old` 4-connected to `filled` through `old`, as tile bits.
std::uint64_t flood(std::uint64_t filled, std::uint64_t old) {
  for (;;) {
    const std::uint64_t grown =
        (filled | ((filled << 1) & ~kColumn0) | ((filled >> 1) & ~(kColumn0 << 7)) | (filled << 8) |
         (filled >> 8)) &
        old;
    if (grown == filled) return filled;
    filled = grown;
  }
}

}  // namespace

RegionFill::RegionFill(Quadtree& tree, std::int64_t x, std::int64_t y, std::int64_t value)
    : tree_(tree), path_(tree) {
  if (!detail::paintable(tree) || x < 0 || y < 0 || x >= tree.width || y >= tree.height) return;
  path_.MoveTo(x, y, 0);
  old_ = path_.Node();
  if (old_ == kAbsent) return;
  oldValue_ = tree.values[old_ & 0xFF];
  if (oldValue_ < 0 || oldValue_ == value) {
    oldValue_ = -1;
    return;
  }
  new_ = tree.LeafCode(value);
  phase_ = Phase::Walk;
  path_.DeferColours();
  tileK_ = std::min(3, path_.Top());
  notes_.resize(kNotesSide * kNotesSide);
  const int side = 1 << tileK_;
  const std::uint64_t row = (std::uint64_t{1} << side) - 1;
  std::uint64_t column = 0;
  for (int r = 0; r < side; ++r) column |= std::uint64_t{1} << (8 * r);
  edge_ = {row, column << (side - 1), row << (8 * (side - 1)), column};
  if (path_.Level() >= tileK_) {
    take(x, y, 4);
    path_.MendMarked();  // a frame may draw before the first step
  } else {
    const std::int64_t mask = side - 1;
    stack_.push_back(
        {x & ~mask, y & ~mask, std::uint64_t{1} << (8 * (y & mask) + (x & mask)), kTile, 4});
  }
}

void RegionFill::take(std::int64_t x, std::int64_t y, int from) {
  const int k = path_.Level();
  const std::int64_t side = std::int64_t{1} << k;
  const std::int64_t lx = x & -side, ly = y & -side;
  blocks_.Add(lx, ly, k);  // first: where memory runs out, every leaf changed is listed
  path_.Recolour(new_);
  cells_ += side * side;
  if (k == tileK_) noteOf(lx, ly) = {lx, ly, 0};
  stack_.push_back({lx, ly, 0, static_cast<std::uint8_t>(k), static_cast<std::uint8_t>(from)});
  // Merging now is safe: the walk goes on from the blocks it found, not from the leaves they
  // merge into, and a merged leaf holds the new value, which it never takes.
  path_.Merge(k, new_);
}

void RegionFill::lookAlong(std::int64_t x, std::int64_t y, int k, int side) {
  // The two quarters along `side`, in the order of Group::child.
  static constexpr std::uint8_t kEdge[4][2] = {{0, 1}, {1, 3}, {2, 3}, {0, 2}};
  const std::int64_t half = std::int64_t{1} << (k - 1);
  for (const std::uint8_t q : kEdge[side]) {
    // A fill below may have merged this node into a leaf of the new value: nothing in it is
    // left to fill.
    if (path_.Level() != k || !IsInner(path_.Node())) return;
    const std::int64_t cx = x + (q & 1) * half, cy = y + (q >> 1) * half;
    path_.Down(q, cx, cy);
    const Code code = path_.Node();
    if (IsInner(code)) {
      if (k - 1 > tileK_) {
        lookAlong(cx, cy, k - 1, side);
      } else {
        // A tile: its whole edge on this side touches the leaf.
        stack_.push_back({cx, cy, edge_[static_cast<std::size_t>(side)], kTile, 4});
      }
    } else if (code == old_) {
      // Smaller than the leaf beside it, so that whole side lies in it.
      take(cx, cy, side);
    }
    if (path_.Level() < k) path_.Up(k);
  }
}

void RegionFill::lookBeside(const Item& leaf, int side) {
  static constexpr int kDx[4] = {0, 1, 0, -1}, kDy[4] = {-1, 0, 1, 0};
  const std::int64_t s = std::int64_t{1} << leaf.k;
  const std::int64_t nx = leaf.x + kDx[side] * s, ny = leaf.y + kDy[side] * s;
  if (nx < 0 || ny < 0 || nx >= tree_.width || ny >= tree_.height) return;
  const int facing = (side + 2) & 3;  // the neighbour's side that faces the leaf
  const bool tile = leaf.k == tileK_;
  // A tile's note spares the walk to it.
  if (tile && settled(nx, ny, edge_[static_cast<std::size_t>(facing)])) return;
  path_.MoveTo(nx, ny, leaf.k);
  const Code code = path_.Node();
  if (tile && code != old_ && !IsInner(code)) noteOf(nx, ny) = {nx, ny, 0};
  if (IsInner(code)) {
    if (leaf.k > tileK_) {
      lookAlong(nx, ny, leaf.k, facing);
    } else {
      stack_.push_back({nx, ny, edge_[static_cast<std::size_t>(facing)], kTile, 4});
    }
  } else if (code == old_) {
    // A neighbour no larger than the leaf has its facing side wholly inside it.
    take(nx, ny, path_.Level() == leaf.k ? facing : 4);
  }
}

Code RegionFill::mend(Code code, int k) {
  if (!IsInner(code)) return code;
  std::array<Code, 4> child = tree_.Children(code);
  bool changed = false;
  for (std::size_t i = 0; i < 4; ++i) {
    if (!IsInner(child[i])) continue;
    const Code mended = mend(child[i], k - 1);
    changed |= mended != child[i];
    child[i] = mended;
  }
  const bool leaves =
      !IsInner(child[0]) && !IsInner(child[1]) && !IsInner(child[2]) && !IsInner(child[3]);
  const bool equal = leaves && child[0] == child[1] && child[0] == child[2] && child[0] == child[3];
  // Children recoloured in place need a join only to merge, or to change the node's kind.
  if (!changed && !equal) return code;
  return detail::Editor(tree_).join(code, child, k);
}

void RegionFill::recolourTile(Code code) {
  if (!IsGroup(code)) return;
  for (const Code c : tree_.groups[code].child) recolourTile(c);
  detail::recolourGroup(tree_, code);
}

RegionFill::Note& RegionFill::noteOf(std::int64_t x, std::int64_t y) {
  const auto column = static_cast<std::size_t>(x >> tileK_) % kNotesSide;
  const auto row = static_cast<std::size_t>(y >> tileK_) % kNotesSide;
  return notes_[row * kNotesSide + column];
}

bool RegionFill::settled(std::int64_t x, std::int64_t y, std::uint64_t seeds) {
  const Note& note = noteOf(x, y);
  return note.x == x && note.y == y && (note.left & seeds) == 0;
}

void RegionFill::fillTile(const Item& tile) {
  if (settled(tile.x, tile.y, tile.seeds)) return;
  Note& note = noteOf(tile.x, tile.y);
  note = {tile.x, tile.y, 0};
  path_.MoveTo(tile.x, tile.y, tileK_);
  const Code code = path_.Node();
  if (!IsInner(code)) {
    // The tile lies in one leaf: it is the region's, whole, or not at all.
    if (code == old_) take(tile.x, tile.y, 4);
    return;
  }
  TileLeaves leaves{tree_.groups.data(), tree_.leafGroups.data(), old_, new_};
  switch (tileK_) {
    case 3:
      leaves.read<3>(code, 0);
      break;
    case 2:
      leaves.read<2>(code, 0);
      break;
    default:
      leaves.read<1>(code, 0);
      break;
  }
  note.left = leaves.oldCells;
  std::uint64_t filled = tile.seeds & leaves.oldCells;
  if (filled == 0) return;  // a tile met again, its part of the region filled already
  filled = flood(filled, leaves.oldCells);
  // Room first, so that nothing changes where memory runs out.
  const bool merge = merges(leaves.freshCells, filled);
  if (merge) {
    detail::Editor(tree_).makeRoom(0, 8);
    leaves.groups = tree_.groups.data();  // the storage may have moved
    leaves.leafGroups = tree_.leafGroups.data();
  }
  blocks_.AddCells(tile.x, tile.y, filled, std::popcount(filled & leaves.tops));
  cells_ += std::popcount(filled);
  // The leaves change in place; only a merge changes the tile's nodes.
  switch (tileK_) {
    case 3:
      leaves.paint<3>(code, 0, filled);
      break;
    case 2:
      leaves.paint<2>(code, 0, filled);
      break;
    default:
      leaves.paint<1>(code, 0, filled);
      break;
  }
  note.left &= ~filled;
  // Colours: the tile's Groups first, since mending joins its nodes from their children's.
  if (tree_.colours.on) recolourTile(code);
  bool replaced = false;
  if (merge) {
    const Code mended = mend(code, tileK_);
    replaced = mended != code;
    if (replaced) path_.Replace(mended);
  }
  if (!replaced) path_.MendColours();
  // Beyond the tile's edges: the neighbouring tiles, from the cells filled along each.
  const std::int64_t side = std::int64_t{1} << tileK_;
  const int shift = static_cast<int>(side) - 1;
  const Item beyond[4] = {
      {tile.x, tile.y - side, (filled & edge_[0]) << (8 * shift), kTile, 4},
      {tile.x + side, tile.y, (filled & edge_[1]) >> shift, kTile, 4},
      {tile.x, tile.y + side, (filled & edge_[2]) >> (8 * shift), kTile, 4},
      {tile.x - side, tile.y, (filled & edge_[3]) << shift, kTile, 4},
  };
  // The nearest in the tree last, so that the walk goes there next: its nodes lie close to this
  // tile's, in the path and in memory, where one across a larger node's edge lies far.
  const Item* next[4];
  int apart[4];
  int count = 0;
  for (const Item& b : beyond) {
    if (b.seeds == 0 || b.x < 0 || b.y < 0 || b.x >= tree_.width || b.y >= tree_.height ||
        settled(b.x, b.y, b.seeds)) {
      continue;
    }
    const int level = std::bit_width(static_cast<std::uint64_t>((b.x ^ tile.x) | (b.y ^ tile.y)));
    int at = count++;
    for (; at > 0 && apart[at - 1] < level; --at) {
      next[at] = next[at - 1];
      apart[at] = apart[at - 1];
    }
    next[at] = &b;
    apart[at] = level;
  }
  for (int i = 0; i < count; ++i) stack_.push_back(*next[i]);
}

bool RegionFill::Step(std::int64_t work) {
  // Between steps a frame may draw the tree: its colours mended by then, however the step ends.
  struct MendAtEnd {
    detail::TreePath& path;
    ~MendAtEnd() { path.MendMarked(); }
  } mendAtEnd{path_};
  while (phase_ == Phase::Walk && work > 0) {
    if (stack_.empty()) {
      finish();
      break;
    }
    const Item leaf = stack_.back();
    stack_.pop_back();
    --work;
    if (leaf.k == kTile) {
      fillTile(leaf);
      continue;
    }
    // The neighbours in the leaf's own parent are read there first, before the walks below
    // move the path: one that holds another value, or was filled already, needs no walk.
    path_.MoveTo(leaf.x, leaf.y, leaf.k);
    const bool inParent = path_.Level() == leaf.k && leaf.k < path_.Top();
    const std::size_t q = ((leaf.x >> leaf.k) & 1) | (((leaf.y >> leaf.k) & 1) << 1);
    // The quarter beside q on each side, where it is in the same parent (else 4).
    static constexpr std::size_t kBeside[4][4] = {
        {4, 4, 0, 1}, {1, 4, 3, 4}, {2, 3, 4, 4}, {4, 0, 4, 2}};
    bool look[4];
    for (int side = 0; side < 4; ++side) {
      look[side] = side != leaf.from;
      const std::size_t sibling = kBeside[side][q];
      if (look[side] && inParent && sibling < 4) {
        const Code code = path_.Sibling(sibling);
        look[side] = IsInner(code) || code == old_;
      }
    }
    for (int side = 0; side < 4; ++side) {
      if (look[side]) lookBeside(leaf, side);
    }
  }
  return phase_ == Phase::Done;
}

void RegionFill::finish() {
  phase_ = Phase::Done;
  stack_ = {};
  notes_ = {};
  path_.MendMarked();  // before a compaction renumbers the groups marked
  detail::Editor edit(tree_);
  edit.recountDepth();
  edit.compactIfSparse();
}

BlockPaint::BlockPaint(Quadtree& tree, const BlockList& blocks, std::int64_t value)
    : tree_(tree), path_(tree), leaf_(tree.LeafCode(value)), blocks_(blocks) {
  done_ = blocks.empty() || !detail::paintable(tree);
  if (!done_) path_.DeferColours();
}

bool BlockPaint::Step(std::int64_t work) {
  // As a fill's steps: the colours mended once at the end, children first.
  struct MendAtEnd {
    detail::TreePath& path;
    ~MendAtEnd() { path.MendMarked(); }
  } mendAtEnd{path_};
  BlockList::Block b;
  while (!done_ && work-- > 0) {
    if (!blocks_.Next(next_, b)) {
      done_ = true;
      path_.MendMarked();  // before a compaction renumbers the groups marked
      detail::Editor edit(tree_);
      edit.recountDepth();
      edit.compactIfSparse();
      break;
    }
    path_.MoveTo(b.x, b.y, b.k);
    path_.Paint(b.k, leaf_);
  }
  return done_;
}

}  // namespace qtree::quadtree
