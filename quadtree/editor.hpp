// The edits' work on one tree, shared by the edits (edit.cpp) and the region fill (fill.cpp):
// the group storage's free lists, the canonical join, and growing or shrinking the root's square.
// Private to the quadtree module.
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <new>
#include <stdexcept>
#include <vector>

#include "base/growable_array.hpp"
#include "quadtree/node_colours.hpp"
#include "quadtree/quadtree.hpp"

namespace qtree::quadtree::detail {

// The root's square is at most 2^kTopExponent cells a side, so every side, corner and sum of the
// two below stays within int64.
inline constexpr int kTopExponent = 62;

// Freed slots below this many never make a compaction worth its allocation.
inline constexpr std::int64_t kFewHoles = 256;

// A compaction copies the live groups, so it runs at once only where they are few enough to copy
// well within a frame. Beyond that, where the storage is a reservation (see GrowableArray), the
// freed slots simply stay on the free lists for the next edits to take: the storage stays at its
// largest, but no edit pauses for a copy of the tree.
inline constexpr std::int64_t kCompactAtOnceBytes = std::int64_t{2} << 20;

// A subtree of at least this side that an edit cuts off is noted as a drop rather than freed at
// once: one of less holds at most 85 groups, which cost less to free than a note costs later.
inline constexpr int kDropLaterExponent = 4;

inline int exponentOf(std::int64_t side) {
  return std::countr_zero(static_cast<std::uint64_t>(side));
}

// The exponent of the smallest power-of-two side that holds `extent` cells (extent >= 1).
inline int exponentFor(std::int64_t extent) {
  if (extent > (std::int64_t{1} << kTopExponent)) {
    throw std::out_of_range("quadtree: a cell beyond 2^62 cannot be stored");
  }
  return exponentOf(static_cast<std::int64_t>(std::bit_ceil(static_cast<std::uint64_t>(extent))));
}

// The cells being painted, half-open.
struct Rect {
  std::int64_t x0, y0, x1, y1;
};

// Nodes of side 2^k (1 <= k <= top) that meet the border of `r` without lying inside it, summed
// over every level: each may need one new group (a leaf split, or a group changing its kind), so
// making room for this many before an edit means the edit cannot fail half-way. In floating
// point: a rectangle that needs more than any vector can hold only has to come out large.
inline double borderNodes(const Rect& r, int top, int from = 1) {
  double sum = 0;
  for (int k = from; k <= top; ++k) {
    const std::int64_t s = std::int64_t{1} << k;
    const auto partial = [k, s](std::int64_t a0, std::int64_t a1, double& meet) {
      const std::int64_t first = a0 >> k;
      const std::int64_t last = ((a1 - 1) >> k) + 1;
      const std::int64_t inside = std::max<std::int64_t>(0, (a1 >> k) - ((a0 + s - 1) >> k));
      meet = static_cast<double>(last - first);
      return meet - static_cast<double>(inside);
    };
    double meetX = 0;
    double meetY = 0;
    const double px = partial(r.x0, r.x1, meetX);
    const double py = partial(r.y0, r.y1, meetY);
    sum += px * meetY + py * meetX - px * py;
  }
  return sum;
}

// The edits' work on one tree. Nothing here allocates but makeRoom, makeDropRoom and compact;
// everything between a makeRoom and the end of the edit fits the room made.
class Editor {
 public:
  explicit Editor(Quadtree& tree) : t_(tree) {}

  int top() const { return t_.root == kAbsent ? 0 : exponentOf(t_.rootWidth); }

  // Makes sure `groups` Groups and `leafGroups` LeafGroups can be taken without growing a vector.
  void makeRoom(double groups, double leafGroups) {
    if (groups >= static_cast<double>(kLeafGroup) ||
        leafGroups >= static_cast<double>(kLeafGroup)) {
      throw std::bad_alloc();  // group indices are 30-bit (see Code)
    }
    reserve(t_.groups, t_.freeGroupCount, static_cast<std::int64_t>(groups));
    reserve(t_.leafGroups, t_.freeLeafGroupCount, static_cast<std::int64_t>(leafGroups));
    // Colours: one a Group slot, room kept beside the groups'.
    if (t_.colours.on) t_.colours.ofGroup.reserve(t_.groups.capacity());
  }

  // The root as a -1 leaf of one cell where the tree is empty; the start of every edit.
  void plant(Code minusOne) {
    if (t_.root != kAbsent) {
      return;
    }
    t_.root = minusOne;
    t_.rootX = t_.rootY = 0;
    t_.rootWidth = t_.rootHeight = 1;
    t_.nodeCount = t_.leafCount = 1;
    t_.leavesOfSize.fill(0);
    t_.leavesOfSize[0] = 1;
  }

  // Doubles the root's square until its exponent is `k`: the old root becomes the top-left
  // quarter of a new one whose other quarters hold -1. Takes a group a step.
  void grow(int k, Code minusOne) {
    for (int current = top(); current < k; ++current) {
      if (t_.root == minusOne) {
        moveLeaves(current, current + 1, 1);
      } else {
        t_.nodeCount += 4;
        t_.leafCount += 3;
        t_.leavesOfSize[static_cast<std::size_t>(current)] += 3;
        t_.root = join(kAbsent, {t_.root, minusOne, minusOne, minusOne}, current + 1);
      }
      t_.rootWidth = t_.rootHeight = std::int64_t{1} << (current + 1);
    }
  }

  // Halves the root's square while it is larger than 2^k and all but its top-left quarter hold
  // -1 (they do beyond the rows).
  void shrink(int k, Code minusOne) {
    for (int current = top(); current > k; --current) {
      if (!IsInner(t_.root)) {
        moveLeaves(current, current - 1, 1);
      } else {
        const std::array<Code, 4> child = t_.Children(t_.root);
        if (child[1] != minusOne || child[2] != minusOne || child[3] != minusOne) {
          return;
        }
        release(t_.root);
        t_.root = child[0];
        t_.nodeCount -= 4;
        t_.leafCount -= 3;
        t_.leavesOfSize[static_cast<std::size_t>(current) - 1] -= 3;
      }
      t_.rootWidth = t_.rootHeight = std::int64_t{1} << (current - 1);
    }
  }

  // Paints `r` with the leaf `leaf` below the node `code` of side 2^k whose top-left cell is
  // (x, y); gives the node's new code.
  Code fill(Code code, int k, std::int64_t x, std::int64_t y, const Rect& r, Code leaf) {
    const std::int64_t side = std::int64_t{1} << k;
    if (r.x1 <= x || x + side <= r.x0 || r.y1 <= y || y + side <= r.y0) {
      return code;
    }
    if (r.x0 <= x && x + side <= r.x1 && r.y0 <= y && y + side <= r.y1) {
      if (IsInner(code)) {
        dropLater(code, k);
        ++t_.leafCount;
        ++t_.leavesOfSize[static_cast<std::size_t>(k)];
      }
      return leaf;
    }
    // Only part of the node is painted, so it is larger than a cell.
    std::array<Code, 4> child;
    if (IsInner(code)) {
      child = t_.Children(code);
    } else if (code == leaf) {
      return code;
    } else {
      child = {code, code, code, code};
      t_.nodeCount += 4;
      t_.leafCount += 3;
      moveLeaves(k, k - 1, 1);
      t_.leavesOfSize[static_cast<std::size_t>(k) - 1] += 3;
    }
    const std::int64_t half = side / 2;
    for (int i = 0; i < 4; ++i) {
      child[static_cast<std::size_t>(i)] = fill(child[static_cast<std::size_t>(i)], k - 1,
                                                x + (i & 1) * half, y + (i >> 1) * half, r, leaf);
    }
    return join(code, child, k);
  }

  // SetCell on a cell inside the root's square: one walk down to the leaf that holds the cell,
  // and back up only as far as a node's code changes. Gives false, changing nothing, where the
  // cell holds `leaf` already.
  bool setCell(std::int64_t x, std::int64_t y, Code leaf) {
    const int top = this->top();
    std::array<Code, kTopExponent> path;  // the inner nodes above the leaf, root first
    int depth = 0;
    int k = top;
    Code code = t_.root;
    while (IsInner(code)) {
      path[static_cast<std::size_t>(depth++)] = code;
      --k;
      code = t_.Children(code)[quarter(x, y, k)];
    }
    if (code == leaf) {
      return false;
    }
    // The chain below takes k - 1 Groups and a LeafGroup, and a parent whose children were all
    // leaves becomes a Group. Merging only gives back (a parent turning into a LeafGroup takes
    // the one its merged child gave).
    makeRoom(k, k > 0 ? 1 : 0);
    Code below = leaf;
    if (k > 0) {
      // A chain of nodes down to the cell: three leaves of the old value beside each.
      t_.nodeCount += 4 * k;
      t_.leafCount += 3 * k;
      --t_.leavesOfSize[static_cast<std::size_t>(k)];
      ++t_.leavesOfSize[0];
      for (int j = 1; j <= k; ++j) {
        t_.leavesOfSize[static_cast<std::size_t>(j) - 1] += 3;
        std::array<Code, 4> child{code, code, code, code};
        child[quarter(x, y, j - 1)] = below;
        below = j == 1 ? takeLeafGroup(valuesOf(child)) : takeGroup(child);
      }
    }
    for (int i = depth - 1; i >= 0; --i) {
      const Code node = path[static_cast<std::size_t>(i)];
      std::array<Code, 4> child = t_.Children(node);
      child[quarter(x, y, top - i - 1)] = below;
      below = join(node, child, top - i);
      if (below == node) {
        // Changed in place: nothing above changes but colours, up to one that stays.
        for (int j = i - 1; t_.colours.on && j >= 0; --j) {
          const Code above = path[static_cast<std::size_t>(j)];
          if (IsGroup(above) && !recolourGroup(t_, above)) break;
        }
        return true;
      }
    }
    t_.root = below;
    return true;
  }

  // Sets `depth` from the leaf sizes.
  void recountDepth() {
    if (t_.root == kAbsent) {
      t_.depth = 0;
      return;
    }
    int smallest = 0;
    while (t_.leavesOfSize[static_cast<std::size_t>(smallest)] == 0 && smallest < top()) {
      ++smallest;
    }
    t_.depth = top() - smallest + 1;
  }

  // Rebuilds the storage without freed slots once they pass an eighth of it: with room grown by
  // a sixteenth, the storage then stays within about 1.2 times what the live groups need. An
  // eighth rather than less, because a large rectangle frees its groups all at once and a
  // rebuild costs the whole tree. The storage is an optimisation here: without the memory to
  // rebuild it, the tree keeps its holes; and a tree too large to rebuild within a frame keeps
  // them too where growing costs no copy (kCompactAtOnceBytes).
  //
  // While drops pend, the groups they will free are unknown: a tree small enough to rebuild at
  // once settles them all here (they are fewer than kCompactAtOnceBytes of groups) and goes on as
  // before; a larger one leaves the choice to the SettleDrops call that frees the last of them.
  void compactIfSparse() {
    if (!t_.drops.items.empty()) {
      if (storedBytes() > kCompactAtOnceBytes) return;
      settle(INT64_MAX);
    }
    const auto sparse = [](std::int64_t freed, std::size_t size) {
      return freed >= kFewHoles && freed > static_cast<std::int64_t>(size / 8);
    };
    if (!sparse(t_.freeGroupCount, t_.groups.size()) &&
        !sparse(t_.freeLeafGroupCount, t_.leafGroups.size())) {
      return;
    }
    const auto live = [](const auto& storage, std::int64_t freed) {
      return (static_cast<std::int64_t>(storage.size()) - freed) *
             static_cast<std::int64_t>(sizeof(storage[0]));
    };
    if (base::reservation::kAvailable &&
        live(t_.groups, t_.freeGroupCount) + live(t_.leafGroups, t_.freeLeafGroupCount) >
            kCompactAtOnceBytes) {
      return;
    }
    try {
      compact();
    } catch (const std::bad_alloc&) {
    }
  }

  // Gives back every group: the empty quadtree's storage.
  void clear() {
    t_.groups = {};
    t_.leafGroups = {};
    t_.colours.ofGroup = {};
    t_.drops = {};
    t_.freeGroup = t_.freeLeafGroup = kAbsent;
    t_.freeGroupCount = t_.freeLeafGroupCount = 0;
    t_.root = kAbsent;
    t_.rootX = t_.rootY = t_.rootWidth = t_.rootHeight = 0;
    t_.nodeCount = t_.leafCount = t_.depth = 0;
    t_.leavesOfSize.fill(0);
  }

  // The pieces the edits above are made of, for the region fill too.
  // Grows `v` so that `need` slots fit beside the `freed` ones: by a sixteenth at least, which
  // keeps the copies a growth of a small array makes linear overall while the spare room stays
  // small (a large one grows in place).
  template <class T>
  static void reserve(base::GrowableArray<T>& v, std::int64_t freed, std::int64_t need) {
    const auto room = static_cast<std::int64_t>(v.capacity() - v.size()) + freed;
    if (room >= need) {
      return;
    }
    const auto size = static_cast<std::int64_t>(v.size());
    const auto capacity = static_cast<std::int64_t>(v.capacity());
    const std::int64_t least = size + need - freed;
    if (least > std::int64_t{kLeafGroup}) {
      throw std::bad_alloc();
    }
    const std::int64_t wanted =
        std::min(std::max(least, capacity + capacity / 16 + 64), std::int64_t{kLeafGroup});
    v.reserve(static_cast<std::size_t>(wanted));
  }

  // Which quarter of its node of side 2^(k + 1) holds cell (x, y).
  static std::size_t quarter(std::int64_t x, std::int64_t y, int k) {
    return static_cast<std::size_t>(((x >> k) & 1) | (((y >> k) & 1) << 1));
  }

  static LeafGroup valuesOf(const std::array<Code, 4>& leaves) {
    return {
        {static_cast<std::uint8_t>(leaves[0] & 0xFF), static_cast<std::uint8_t>(leaves[1] & 0xFF),
         static_cast<std::uint8_t>(leaves[2] & 0xFF), static_cast<std::uint8_t>(leaves[3] & 0xFF)}};
  }

  void moveLeaves(int from, int to, std::int64_t count) {
    t_.leavesOfSize[static_cast<std::size_t>(from)] -= count;
    t_.leavesOfSize[static_cast<std::size_t>(to)] += count;
  }

  Code takeGroup(const std::array<Code, 4>& child) {
    if (t_.freeGroup != kAbsent) {
      const Code slot = t_.freeGroup;
      t_.freeGroup = t_.groups[slot].child[0];
      --t_.freeGroupCount;
      t_.groups[slot].child = child;
      if (t_.colours.on) recolourGroup(t_, slot);
      return slot;
    }
    t_.groups.push_back({child});  // within the room made
    const auto slot = static_cast<Code>(t_.groups.size() - 1);
    if (t_.colours.on) {
      t_.colours.ofGroup.push_back(kOpaqueBlack);  // within the room made, too
      recolourGroup(t_, slot);
    }
    return slot;
  }

  Code takeLeafGroup(const LeafGroup& values) {
    if (t_.freeLeafGroup != kAbsent) {
      const Code slot = t_.freeLeafGroup;
      std::memcpy(&t_.freeLeafGroup, t_.leafGroups[slot].value.data(), sizeof(Code));
      --t_.freeLeafGroupCount;
      t_.leafGroups[slot] = values;
      return kLeafGroup | slot;
    }
    t_.leafGroups.push_back(values);
    return kLeafGroup | static_cast<Code>(t_.leafGroups.size() - 1);
  }

  // Puts the group of the inner node `code` on its free list.
  void release(Code code) {
    if (IsGroup(code)) {
      t_.groups[code].child[0] = t_.freeGroup;
      t_.freeGroup = code;
      ++t_.freeGroupCount;
    } else {
      const Code slot = code - kLeafGroup;
      std::memcpy(t_.leafGroups[slot].value.data(), &t_.freeLeafGroup, sizeof(Code));
      t_.freeLeafGroup = slot;
      ++t_.freeLeafGroupCount;
    }
  }

  // The code of a node of side 2^k with these children, in its canonical form: one leaf when
  // they are equal leaves, a LeafGroup when they are leaves, else a Group. Reuses the group of
  // `old` (the node's code before, an inner node or not) where the kind stays.
  Code join(Code old, const std::array<Code, 4>& child, int k) {
    const bool leaves =
        !IsInner(child[0]) && !IsInner(child[1]) && !IsInner(child[2]) && !IsInner(child[3]);
    if (leaves && child[0] == child[1] && child[0] == child[2] && child[0] == child[3]) {
      if (IsInner(old)) {
        release(old);
      }
      t_.nodeCount -= 4;
      t_.leafCount -= 3;
      t_.leavesOfSize[static_cast<std::size_t>(k) - 1] -= 4;
      ++t_.leavesOfSize[static_cast<std::size_t>(k)];
      return child[0];
    }
    if (leaves) {
      const LeafGroup values = valuesOf(child);
      if (IsInner(old) && !IsGroup(old)) {
        t_.leafGroups[old - kLeafGroup] = values;
        return old;
      }
      if (IsInner(old)) {
        release(old);
      }
      return takeLeafGroup(values);
    }
    if (IsGroup(old)) {
      t_.groups[old].child = child;
      if (t_.colours.on) recolourGroup(t_, old);
      return old;
    }
    if (IsInner(old)) {
      release(old);
    }
    return takeGroup(child);
  }

  // The bytes of the groups in storage that are not on a free list: the live ones and those of
  // pending drops.
  std::int64_t storedBytes() const {
    const auto stored = [](const auto& storage, std::int64_t freed) {
      return (static_cast<std::int64_t>(storage.size()) - freed) *
             static_cast<std::int64_t>(sizeof(storage[0]));
    };
    return stored(t_.groups, t_.freeGroupCount) + stored(t_.leafGroups, t_.freeLeafGroupCount);
  }

  // Lets this edit note up to `drops` drops (beside the list's headroom), on a tree too large to
  // settle them at the edit's end (see compactIfSparse) and where memory allows: otherwise
  // dropLater frees at once, as a small tree always did. Never throws.
  void makeDropRoom(double drops) {
    if (storedBytes() <= kCompactAtOnceBytes) return;
    std::vector<Drop>& list = t_.drops.items;
    const double want = static_cast<double>(list.size() + DropList::kHeadroom) +
                        std::min(drops, static_cast<double>(std::int64_t{1} << 20));
    if (want > static_cast<double>(list.capacity())) {
      try {
        // Four headrooms at least, so that the drops of the next paints fit as well.
        list.reserve(std::max(
            {static_cast<std::size_t>(want), 2 * list.capacity(), 4 * DropList::kHeadroom}));
      } catch (const std::bad_alloc&) {
        return;
      }
    }
    dropping_ = true;
  }

  // Cuts off the subtree below the inner node `code` of side 2^k as dropBelow does, its nodes
  // counted until SettleDrops frees it; a small one is freed at once, and so is any where
  // makeDropRoom made no room.
  void dropLater(Code code, int k) {
    std::vector<Drop>& list = t_.drops.items;
    if (dropping_ && k >= kDropLaterExponent &&
        list.size() + DropList::kHeadroom < list.capacity()) {
      list.push_back({code, k});
    } else {
      dropBelow(code, k);
    }
  }

  // Frees about `budget` groups of the pending drops, the last noted first, a node's inner
  // children noted in its place; gives whether none are left. The depth is exact again once
  // they are all freed.
  bool settle(std::int64_t budget) {
    std::vector<Drop>& list = t_.drops.items;
    if (list.empty()) return true;
    while (!list.empty() && budget > 0) {
      const Drop drop = list.back();
      list.pop_back();
      --budget;
      const auto below = static_cast<std::size_t>(drop.k) - 1;
      t_.nodeCount -= 4;
      if (!IsGroup(drop.code)) {
        t_.leafCount -= 4;
        t_.leavesOfSize[below] -= 4;
        release(drop.code);
        continue;
      }
      const std::array<Code, 4> child = t_.groups[drop.code].child;
      release(drop.code);
      for (const Code c : child) {
        if (!IsInner(c)) {
          --t_.leafCount;
          --t_.leavesOfSize[below];
        } else if (list.size() < list.capacity()) {  // always, by the headroom kept
          list.push_back({c, drop.k - 1});
        } else {
          dropBelow(c, drop.k - 1);
        }
      }
    }
    if (!list.empty()) return false;
    recountDepth();
    return true;
  }

  // Frees everything below the inner node `code` of side 2^k, and its own group, uncounting the
  // nodes below it.
  void dropBelow(Code code, int k) {
    t_.nodeCount -= 4;
    if (!IsGroup(code)) {
      t_.leafCount -= 4;
      t_.leavesOfSize[static_cast<std::size_t>(k) - 1] -= 4;
      release(code);
      return;
    }
    const std::array<Code, 4> child = t_.groups[code].child;
    for (const Code c : child) {
      if (IsInner(c)) {
        dropBelow(c, k - 1);
      } else {
        --t_.leafCount;
        --t_.leavesOfSize[static_cast<std::size_t>(k) - 1];
      }
    }
    release(code);
  }

  // Copies the live groups into arrays of their own size, in the order MakeFromRows lays them
  // out (the groups of four siblings side by side, depth first), and drops the free lists.
  void compact() {
    base::GrowableArray<Group> groups;
    base::GrowableArray<LeafGroup> leafGroups;
    base::GrowableArray<Rgba> colours;  // the groups' colours, carried along with them
    groups.reserve(t_.groups.size() - static_cast<std::size_t>(t_.freeGroupCount));
    if (t_.colours.on) colours.reserve(groups.capacity());
    leafGroups.reserve(t_.leafGroups.size() - static_cast<std::size_t>(t_.freeLeafGroupCount));
    const auto place = [&](Code code) -> Code {
      if (IsGroup(code)) {
        groups.emplace_back();
        if (t_.colours.on) colours.push_back(t_.colours.ofGroup[code]);
        return static_cast<Code>(groups.size() - 1);
      }
      if (IsInner(code)) {
        leafGroups.push_back(t_.leafGroups[code - kLeafGroup]);
        return kLeafGroup | static_cast<Code>(leafGroups.size() - 1);
      }
      return code;
    };
    const Code root = place(t_.root);
    if (IsGroup(root)) {
      copyBelow(t_.root, root, groups, place);
    }
    t_.groups = std::move(groups);
    t_.leafGroups = std::move(leafGroups);
    if (t_.colours.on) t_.colours.ofGroup = std::move(colours);
    t_.root = root;
    t_.freeGroup = t_.freeLeafGroup = kAbsent;
    t_.freeGroupCount = t_.freeLeafGroupCount = 0;
  }

  template <class Place>
  void copyBelow(Code from, Code to, base::GrowableArray<Group>& groups, Place& place) {
    const std::array<Code, 4> child = t_.groups[from].child;
    std::array<Code, 4> placed;
    for (std::size_t i = 0; i < 4; ++i) {
      placed[i] = place(child[i]);
    }
    groups[to].child = placed;
    for (std::size_t i = 0; i < 4; ++i) {
      if (IsGroup(child[i])) {
        copyBelow(child[i], placed[i], groups, place);
      }
    }
  }

 private:
  Quadtree& t_;
  bool dropping_ = false;  // set by makeDropRoom
};

}  // namespace qtree::quadtree::detail
