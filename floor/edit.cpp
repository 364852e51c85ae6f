/*
 * Edits a floor kept either as rows of bytes or as a quadtree with a list of row lengths beside
 * it, and records what an edit replaces so that it can be undone. Strokes are broken down into
 * small steps on a cell, a row's length, the row count or a rectangle, and each step writes its
 * undo record before it changes the storage. Apply runs such records backwards through the same
 * steps, which thereby gather the opposite record. On the rows floor a caller may pass a second
 * tree, which is kept in step with the rows. The storage is chosen from Global.FloorKind at each
 * call, so the kind must stay the same while a floor and its records are in use.
 */
#include <algorithm>
#include <cstdint>
#include <vector>

#include "configuration/configuration.hpp"
#include "floor/fill.hpp"
#include "floor/floor.hpp"

namespace qtree::floor {

using configuration::Global;

namespace {

bool onTree() { return Global.FloorKind == 2; }

}  // namespace

bool Floor::Editable() const { return Global.FloorKind == 1 || Global.FloorKind == 2; }

std::int64_t Floor::RowCount() const {
  return onTree() ? static_cast<std::int64_t>(rowLengths.size()) : fullContent.rowCount();
}

// A row outside the floor counts as empty, which lets CellAt and EraseLast pass on any y
// unchecked.
std::int64_t Floor::RowLength(std::int64_t y) const {
  if (y < 0 || y >= RowCount()) return 0;
  return onTree() ? rowLengths[static_cast<std::size_t>(y)] : fullContent.row(y).count;
}

std::int64_t Floor::CellAt(std::int64_t x, std::int64_t y) const {
  if (x < 0 || x >= RowLength(y)) return -1;
  return onTree() ? quadtreeContent.GetCell(x, y) : fullContent.row(y).cells[x];
}

std::int64_t Floor::widest() const {
  std::int64_t width = 0;
  for (std::int64_t y = 0; y < RowCount(); ++y) width = std::max(width, RowLength(y));
  return width;
}

// The size comes from the rows as they stand, so the lengths or the count must be changed before
// this is called.
void Floor::resized(quadtree::Quadtree* alsoTree) {
  quadtree::Quadtree* tree = onTree() ? &quadtreeContent : alsoTree;
  if (tree == nullptr) return;
  // Only a change of the longest row or of the row count moves the tree's size.
  tree->SetSize(widest(), RowCount());
}

void Floor::setCell(std::int64_t x, std::int64_t y, std::int64_t value, Changes& undo,
                    quadtree::Quadtree* alsoTree) {
  const std::int64_t old = CellAt(x, y);
  if (old == value) return;
  undo.AddCell(x, y, old);
  if (onTree()) {
    quadtreeContent.SetCell(x, y, value);
    return;
  }
  fullContent.MutableRow(y)[x] = static_cast<quadtree::ByteRows::Cell>(value);
  if (alsoTree != nullptr) alsoTree->SetCell(x, y, value);
}

// When the row grows, the new cells take fillCells if given, else fill. fillCells holds the added
// cells alone: going from 3 to 5 it has two, for x = 3 and 4.
void Floor::setRowLength(std::int64_t y, std::int64_t length, std::int64_t fill,
                         const std::int8_t* fillCells, Changes& undo,
                         quadtree::Quadtree* alsoTree) {
  const std::int64_t old = RowLength(y);
  if (length == old) return;
  const bool shorter = length < old;
  if (shorter) {
    // The cells cut off are read while the row still has them; afterwards CellAt would give -1.
    std::vector<std::int8_t> removed(static_cast<std::size_t>(old - length));
    for (std::int64_t x = length; x < old; ++x) {
      removed[static_cast<std::size_t>(x - length)] = static_cast<std::int8_t>(CellAt(x, y));
    }
    undo.AddRow(y, old, length, removed.data());
  } else {
    undo.AddRow(y, old, length, nullptr);
  }
  // Must be worked out before the length changes, because widest() reads the current lengths.
  const bool wasWidest = shorter && old == widest();
  quadtree::Quadtree* tree = onTree() ? &quadtreeContent : alsoTree;
  if (!onTree()) {
    fullContent.ResizeRow(y, length, static_cast<quadtree::ByteRows::Cell>(fill));
    if (fillCells != nullptr) {
      std::copy(fillCells, fillCells + (length - old), fullContent.MutableRow(y) + old);
    }
  } else {
    rowLengths[static_cast<std::size_t>(y)] = static_cast<std::uint16_t>(length);
  }
  if (tree != nullptr) {
    if (shorter) {
      tree->FillRect(length, y, old, y + 1, -1);
    } else if (fillCells == nullptr) {
      tree->FillRect(old, y, length, y + 1, fill);
    } else {
      for (std::int64_t x = old; x < length; ++x) tree->SetCell(x, y, fillCells[x - old]);
    }
    // Scanning all rows for the widest is avoided where the width can't change. With rows of 5 and
    // 3, growing the second to 5 or cutting it to 2 skips it; growing it to 6 or cutting the first
    // to 4 does not.
    if (!shorter ? length > tree->width : wasWidest) resized(alsoTree);
  }
}

// Only the old count is recorded, not any cells, so rows must be emptied through setRowLength
// before they are dropped.
void Floor::setRowCount(std::int64_t count, Changes& undo, quadtree::Quadtree* alsoTree) {
  const std::int64_t old = RowCount();
  if (count == old) return;
  undo.AddRowCount(old);
  if (onTree()) {
    rowLengths.resize(static_cast<std::size_t>(count), 0);
  } else if (count > old) {
    for (std::int64_t y = old; y < count; ++y) fullContent.AddRow(0);
  } else {
    fullContent.RemoveLastRows(old - count);
  }
  resized(alsoTree);
}

// The rectangle must lie within the rows, since the bytes are read straight from each row without
// a length check.
void Floor::recordRegion(std::int64_t x0, std::int64_t y0, std::int64_t x1, std::int64_t y1,
                         Changes& undo) const {
  undo.BeginRegion(x0, y0, x1, y1);
  if (onTree()) {
    // A rectangle of the tree costs its leaves, not its cells.
    quadtreeContent.VisitLeaves(x0, y0, x1, y1, [&](const quadtree::LeafArea& leaf) {
      // A leaf can reach past the rectangle, so it is clipped: one covering x 0 to 8 in a
      // rectangle from 3 to 6 is recorded at 3 with width 3.
      const std::int64_t lx0 = std::max(leaf.x, x0), ly0 = std::max(leaf.y, y0);
      const std::int64_t lx1 = std::min(leaf.x + leaf.width, x1);
      const std::int64_t ly1 = std::min(leaf.y + leaf.height, y1);
      undo.AddLeaf(lx0, ly0, lx1 - lx0, ly1 - ly0, leaf.value);
    });
  } else {
    for (std::int64_t y = y0; y < y1; ++y)
      undo.AddRegionBytes(fullContent.row(y).cells + x0, x1 - x0);
  }
  undo.EndRegion();
}

// Rows y0 to y1 must already reach x1; PaintRect lengthens them first.
void Floor::fillRegion(std::int64_t x0, std::int64_t y0, std::int64_t x1, std::int64_t y1,
                       std::int64_t value, Changes& undo, quadtree::Quadtree* alsoTree) {
  if (x0 >= x1 || y0 >= y1) return;
  recordRegion(x0, y0, x1, y1, undo);
  if (onTree()) {
    quadtreeContent.FillRect(x0, y0, x1, y1, value);
    return;
  }
  for (std::int64_t y = y0; y < y1; ++y) {
    std::fill(fullContent.MutableRow(y) + x0, fullContent.MutableRow(y) + x1,
              static_cast<quadtree::ByteRows::Cell>(value));
  }
  if (alsoTree != nullptr) alsoTree->FillRect(x0, y0, x1, y1, value);
}

void Floor::restoreRegion(const Changes& changes, const Changes::Record& r, Changes& inverse,
                          quadtree::Quadtree* alsoTree) {
  // What the region holds now goes into inverse before it is overwritten.
  recordRegion(r.x, r.y, r.x1, r.y1, inverse);
  if (r.value == 1) {  // leaves: the quadtree floor's
    std::int64_t at = r.payload;
    Changes::Leaf leaf{};
    while (changes.NextLeaf(r, at, leaf)) {
      quadtreeContent.FillRect(leaf.x, leaf.y, leaf.x + leaf.width, leaf.y + leaf.height,
                               leaf.value);
    }
    return;
  }
  const std::int8_t* bytes = changes.RegionBytes(r);
  const std::int64_t width = r.x1 - r.x;
  for (std::int64_t y = r.y; y < r.y1; ++y, bytes += width) {
    std::copy(bytes, bytes + width, fullContent.MutableRow(y) + r.x);
    if (alsoTree == nullptr) continue;
    // Runs of one value, so that a calm row costs a few fills.
    for (std::int64_t x = 0; x < width;) {
      std::int64_t end = x + 1;
      while (end < width && bytes[end] == bytes[x]) ++end;
      // Bytes 2 2 2 7 with r.x = 10 give two fills, 10 to 13 with 2 and 13 to 14 with 7.
      alsoTree->FillRect(r.x + x, y, r.x + end, y + 1, bytes[x]);
      x = end;
    }
  }
}

void Floor::restoreFill(const Changes& changes, const Changes::Record& r, Changes& inverse,
                        quadtree::Quadtree* alsoTree) {
  // The replay the editor spreads over ticks, here at once, on a copy of the fill's list.
  Changes fill;
  // BeginReplay takes its stroke over and leaves it empty, while changes is const here, hence the
  // copied list.
  if (r.kind == Changes::Record::Blocks) {
    fill.AddBlocks(r.value, quadtree::BlockList(changes.Blocks(r)), r.size);
  } else {
    fill.AddRuns(r.value, RunList(changes.Runs(r)), r.size);
  }
  Fill replay;
  if (!replay.BeginReplay(*this, fill, alsoTree)) return;
  while (!replay.Step(INT64_MAX, inverse)) {
  }
}

// Painting past a row's end fills the gap too: value 2 at x = 5 in a row of 3 sets cells 3, 4 and
// 5. The row must exist before it can be lengthened.
void Floor::Paint(std::int64_t x, std::int64_t y, std::int64_t value, Changes& undo,
                  quadtree::Quadtree* alsoTree) {
  if (y >= RowCount()) setRowCount(y + 1, undo, alsoTree);
  if (x >= RowLength(y)) {
    setRowLength(y, x + 1, value, nullptr, undo, alsoTree);
  } else {
    setCell(x, y, value, undo, alsoTree);
  }
}

void Floor::PaintRect(std::int64_t x0, std::int64_t y0, std::int64_t x1, std::int64_t y1,
                      std::int64_t value, Changes& undo, quadtree::Quadtree* alsoTree) {
  if (x0 >= x1 || y0 >= y1) return;
  if (y1 > RowCount()) setRowCount(y1, undo, alsoTree);
  for (std::int64_t y = y0; y < y1; ++y) {
    if (RowLength(y) < x1) setRowLength(y, x1, value, nullptr, undo, alsoTree);
  }
  // Recorded last, so undone first, while the rows still reach x1.
  fillRegion(x0, y0, x1, y1, value, undo, alsoTree);
}

bool Floor::EraseLast(std::int64_t y, Changes& undo, quadtree::Quadtree* alsoTree) {
  const std::int64_t length = RowLength(y);
  // With no rows at all RowCount() - 1 is -1, so y < 0 has to be ruled out separately.
  if (length == 0) {
    // An empty last row goes itself, so that rows left empty at the end (by painting below
    // the rows, then erasing) can be taken back without undoing.
    if (y < 0 || y != RowCount() - 1) return false;
    setRowCount(y, undo, alsoTree);
    return true;
  }
  setRowLength(y, length - 1, 0, nullptr, undo, alsoTree);
  // Only this row goes; an empty row above it stays until another call names it.
  if (length == 1 && y == RowCount() - 1) setRowCount(y, undo, alsoTree);
  return true;
}

void Floor::Apply(const Changes& changes, Changes& inverse, quadtree::Quadtree* alsoTree) {
  // Later records rely on earlier ones: a stroke below the rows adds the row, then lengthens it,
  // so undoing must shorten it before lowering the count.
  const std::vector<Changes::Record> records = changes.Records();
  for (auto r = records.rbegin(); r != records.rend(); ++r) {
    switch (r->kind) {
      case Changes::Record::Cell:
        setCell(r->x, r->y, r->value, inverse, alsoTree);
        break;
      case Changes::Record::Row:
        setRowLength(r->y, r->value, 0, r->size > 0 ? changes.RegionBytes(*r) : nullptr, inverse,
                     alsoTree);
        break;
      case Changes::Record::RowCount:
        setRowCount(r->value, inverse, alsoTree);
        break;
      case Changes::Record::Region:
        restoreRegion(changes, *r, inverse, alsoTree);
        break;
      case Changes::Record::Blocks:
      case Changes::Record::Runs:
        restoreFill(changes, *r, inverse, alsoTree);
        break;
    }
  }
}

}  // namespace qtree::floor
