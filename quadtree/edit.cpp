/*
 * Edits a quadtree in place: single cells, rectangles, the floor's size, and the freeing of
 * subtrees that earlier paints cut off. Each edit works through an Editor on the tree. FillRect
 * reserves its value codes and room before it changes a node, then grows the root's square if
 * needed, fills, recounts the depth and compacts. SetCell hands over to FillRect when the cell
 * lies outside the present square.
 */
#include <algorithm>
#include <stdexcept>

#include "quadtree/editor.hpp"
#include "quadtree/quadtree.hpp"

namespace qtree::quadtree {
namespace {

using detail::borderNodes;
using detail::Editor;
using detail::exponentFor;
using detail::kTopExponent;
using detail::Rect;

void checkCorner(std::int64_t x, std::int64_t y) {
  if (x < 0 || y < 0) {
    throw std::out_of_range("quadtree: a cell at a negative coordinate cannot be stored");
  }
}

}  // namespace

void Quadtree::SetCell(std::int64_t x, std::int64_t y, std::int64_t value) {
  checkCorner(x, y);
  // Checked before x + 1 and y + 1 are formed below, which would overflow at the largest int64.
  if (x >= std::int64_t{1} << kTopExponent || y >= std::int64_t{1} << kTopExponent) {
    throw std::out_of_range("quadtree: a cell beyond 2^62 cannot be stored");
  }
  Editor edit(*this);
  if (root == kAbsent || std::max(x, y) >= rootWidth) {
    FillRect(x, y, x + 1, y + 1, value);  // grows the square first
    return;
  }
  // A false result skips both the recount and the compaction.
  if (edit.setCell(x, y, LeafCode(value))) {
    edit.recountDepth();
    edit.compactIfSparse();
  }
}

void Quadtree::FillRect(std::int64_t x0, std::int64_t y0, std::int64_t x1, std::int64_t y1,
                        std::int64_t value) {
  checkCorner(x0, y0);
  // An empty rectangle changes nothing, though a negative corner has already thrown.
  if (x1 <= x0 || y1 <= y0) {
    return;
  }
  Editor edit(*this);
  const int k = std::max(edit.top(), exponentFor(std::max(x1, y1)));
  const Rect r{x0, y0, x1, y1};
  // Everything that can fail comes first, so a failed edit leaves the tree as it was.
  const Code leaf = LeafCode(value);
  const bool growing = root == kAbsent || k > edit.top();
  const Code minusOne = growing ? LeafCode(-1) : kAbsent;
  const double border = static_cast<double>(k - edit.top()) + borderNodes(r, k);
  edit.makeRoom(border, border);
  // Each node wholly inside the rectangle whose parent is not may be a drop, where the rectangle
  // holds a node large enough to be one.
  constexpr std::int64_t kDropSide = std::int64_t{1} << detail::kDropLaterExponent;
  // Rounds a0 up to a multiple of kDropSide and asks whether one whole aligned side still fits.
  // Were the side 8, 5 to 16 would pass (8 + 8 <= 16) and 5 to 15 would not.
  const auto holdsDrop = [](std::int64_t a0, std::int64_t a1) {
    return (a0 + kDropSide - 1) / kDropSide * kDropSide + kDropSide <= a1;
  };
  if (holdsDrop(x0, x1) && holdsDrop(y0, y1)) {
    edit.makeDropRoom(4 * borderNodes(r, k, detail::kDropLaterExponent + 1) + 1);
  }
  if (growing) {
    edit.plant(minusOne);
    edit.grow(k, minusOne);
  }
  root = edit.fill(root, k, 0, 0, r, leaf);
  edit.recountDepth();
  edit.compactIfSparse();
}

void Quadtree::SetSize(std::int64_t newWidth, std::int64_t newHeight) {
  if (newWidth < 0 || newHeight < 0) {
    throw std::out_of_range("quadtree: a negative size");
  }
  Editor edit(*this);
  // No rows means no floor, so the width becomes 0 too, whatever newWidth was.
  if (newHeight == 0) {
    edit.clear();
    width = height = 0;
    return;
  }
  const int k = exponentFor(std::max(newWidth, newHeight));
  // Shrinking looks for -1 leaves, which a tree without the value -1 has none of.
  const bool growing = root == kAbsent || k > edit.top();
  // Looked up rather than added through LeafCode, which can throw when the values are full.
  const auto known = std::find(values.begin(), values.end(), std::int64_t{-1});
  const Code minusOne = growing                 ? LeafCode(-1)
                        : known != values.end() ? kLeaf | static_cast<Code>(known - values.begin())
                                                : kAbsent;
  if (growing) {
    edit.makeRoom(k - edit.top(), k - edit.top());
  }
  edit.plant(minusOne);
  edit.grow(k, minusOne);
  edit.shrink(k, minusOne);
  width = newWidth;
  height = newHeight;
  edit.recountDepth();
  edit.compactIfSparse();
}

bool Quadtree::SettleDrops(std::int64_t budgetGroups) {
  if (drops.items.empty()) return true;
  Editor edit(*this);
  // False means drops remain, so compaction waits for the call that settles the last.
  if (!edit.settle(budgetGroups)) return false;
  edit.compactIfSparse();
  return true;
}

}  // namespace qtree::quadtree
