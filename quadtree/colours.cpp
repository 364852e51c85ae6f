#include "quadtree/colours.hpp"

#include <algorithm>
#include <bit>

#include "quadtree/node_colours.hpp"
#include "quadtree/quadtree.hpp"

namespace qtree::quadtree {
namespace {

// Sets the colours of the Group `g` and every Group below it, children first.
void colourBelow(Quadtree& tree, Code g) {
  for (const Code c : tree.groups[g].child) {
    if (IsGroup(c)) colourBelow(tree, c);
  }
  detail::recolourGroup(tree, g);
}

// Writes the blocks of a picture: its rectangle of blocks from (bx, by) out, and the part of it
// within the root's square, half-open, all in blocks of 2^shift cells.
struct Canvas {
  const Quadtree::Colours& colours;
  const Group* groups;
  const LeafGroup* leafGroups;
  std::int64_t bx, by;
  Rgba* out;
  std::int64_t stride;
  std::int64_t x0, y0, x1, y1;

  void fill(std::int64_t fx0, std::int64_t fy0, std::int64_t fx1, std::int64_t fy1, Rgba c) const {
    if (fx0 >= fx1) return;
    for (std::int64_t y = fy0; y < fy1; ++y) {
      Rgba* const row = out + (y - by) * stride + (fx0 - bx);
      std::fill(row, row + (fx1 - fx0), c);
    }
  }

  // The node `code` whose square is 2^s blocks a side from block (x, y) and meets the part
  // within the root; at a block's size, one block.
  void node(Code code, int s, std::int64_t x, std::int64_t y) const {
    if (s == 0) {
      out[(y - by) * stride + (x - bx)] = detail::colourOf(colours, leafGroups, code);
      return;
    }
    if (s == 1 && x0 <= x && x + 2 <= x1 && y0 <= y && y + 2 <= y1) {
      // Most nodes met are of two blocks a side: their four children straight to the pixels.
      Rgba* const at = out + (y - by) * stride + (x - bx);
      if (!IsInner(code)) {
        const Rgba c = code == kAbsent ? kOpaqueBlack : colours.ofValue[code & 0xFF];
        at[0] = at[1] = at[stride] = at[stride + 1] = c;
      } else if (IsGroup(code)) {
        const auto& child = groups[code].child;
        at[0] = detail::colourOf(colours, leafGroups, child[0]);
        at[1] = detail::colourOf(colours, leafGroups, child[1]);
        at[stride] = detail::colourOf(colours, leafGroups, child[2]);
        at[stride + 1] = detail::colourOf(colours, leafGroups, child[3]);
      } else {
        const auto& value = leafGroups[code - kLeafGroup].value;
        at[0] = colours.ofValue[value[0]];
        at[1] = colours.ofValue[value[1]];
        at[stride] = colours.ofValue[value[2]];
        at[stride + 1] = colours.ofValue[value[3]];
      }
      return;
    }
    const std::int64_t side = std::int64_t{1} << s;
    if (!IsInner(code)) {
      fill(std::max(x, x0), std::max(y, y0), std::min(x + side, x1), std::min(y + side, y1),
           code == kAbsent ? kOpaqueBlack : colours.ofValue[code & 0xFF]);
      return;
    }
    const std::array<Code, 4> child = detail::childrenOf(groups, leafGroups, code);
    const std::int64_t half = side / 2;
    const std::int64_t midX = x + half, midY = y + half;
    const bool columns[2] = {x0 < midX, midX < x1};
    const bool rows[2] = {y0 < midY, midY < y1};
    for (int i = 0; i < 4; ++i) {
      if (columns[i & 1] && rows[i >> 1]) {
        node(child[static_cast<std::size_t>(i)], s - 1, (i & 1) ? midX : x, (i >> 1) ? midY : y);
      }
    }
  }
};

}  // namespace

void SetColours(Quadtree& tree, const Palette& palette) {
  Quadtree::Colours& c = tree.colours;
  // Off until all are set: where the room cannot be had, the tree is left without colours.
  c.on = false;
  c.ofGroup = {};
  c.palette = palette;
  c.ofValue.fill(palette.Of(-1));
  for (std::size_t v = 0; v < tree.values.size(); ++v) c.ofValue[v] = palette.Of(tree.values[v]);
  // As much room as the groups have: edits take a colour wherever they take a group.
  c.ofGroup.reserve(tree.groups.capacity());
  // A tree as built lies in storage order, children first; an edited one is walked instead.
  if (tree.freeGroupCount != 0 || tree.DropsPending() || !detail::colourGroupsInOrder(tree)) {
    c.ofGroup.resize(tree.groups.size(), kOpaqueBlack);
    if (IsGroup(tree.root)) colourBelow(tree, tree.root);
  }
  c.on = true;
}

bool HasColours(const Quadtree& tree) { return tree.colours.on; }

void DrawBlocks(const Quadtree& tree, int shift, std::int64_t bx, std::int64_t by,
                std::int64_t width, std::int64_t height, Rgba* out, std::int64_t stride) {
  if (width <= 0 || height <= 0) return;
  const Canvas all{
      tree.colours, tree.groups.data(), tree.leafGroups.data(), bx, by, out, stride, bx, by,
      bx + width,   by + height};
  // Only a tree whose root is a power-of-two square at (0, 0), as builds and edits keep it, has
  // its blocks as nodes; any other draws black, as a tree without colours does.
  const bool drawable = tree.colours.on && tree.root != kAbsent && tree.rootX == 0 &&
                        tree.rootY == 0 && tree.rootWidth == tree.rootHeight &&
                        std::has_single_bit(static_cast<std::uint64_t>(tree.rootWidth));
  if (!drawable) {
    all.fill(bx, by, bx + width, by + height, kOpaqueBlack);
    return;
  }
  const int top = std::countr_zero(static_cast<std::uint64_t>(tree.rootWidth));
  // The root's square in blocks: one block where a block is larger, that block's colour the
  // mean of the root's and of three black quarters, again for every doubling.
  const int s = std::max(top - shift, 0);
  const std::int64_t side = std::int64_t{1} << s;
  const detail::Range cols = detail::intersect(bx, bx + width, 0, side);
  const detail::Range rws = detail::intersect(by, by + height, 0, side);
  if (cols.first >= cols.last || rws.first >= rws.last) {
    all.fill(bx, by, bx + width, by + height, kOpaqueBlack);
    return;
  }
  // Black around the root's square, then the square itself from the root down.
  all.fill(bx, by, bx + width, rws.first, kOpaqueBlack);
  all.fill(bx, rws.last, bx + width, by + height, kOpaqueBlack);
  all.fill(bx, rws.first, cols.first, rws.last, kOpaqueBlack);
  all.fill(cols.last, rws.first, bx + width, rws.last, kOpaqueBlack);
  if (shift > top) {
    Rgba c = detail::colourOf(tree, tree.root);
    for (int k = top; k < shift && c != kOpaqueBlack; ++k) {
      c = Mean4(c, kOpaqueBlack, kOpaqueBlack, kOpaqueBlack);
    }
    out[(0 - by) * stride + (0 - bx)] = c;
    return;
  }
  Canvas inside = all;
  inside.x0 = cols.first;
  inside.y0 = rws.first;
  inside.x1 = cols.last;
  inside.y1 = rws.last;
  inside.node(tree.root, s, 0, 0);
}

}  // namespace qtree::quadtree
