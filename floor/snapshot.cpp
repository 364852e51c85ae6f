/*
 * Copies cells of a floor into one byte buffer, with a list of pieces saying which row and span
 * each run of bytes covers, so that rows can be rebuilt later without the floor. A snapshot holds
 * either every row or just the changed spans plus the rows past those the file has. Rebuilding
 * starts from the file's old line, if given, and lays the row's pieces over it. Pieces must be
 * added in ascending row order, because lookup is a binary search.
 */
#include "floor/snapshot.hpp"

#include <algorithm>
#include <cstring>

#include "configuration/configuration.hpp"

namespace qtree::floor {

void FloorSnapshot::take(const Floor& floor, std::int64_t y, std::int64_t x0, std::int64_t x1,
                         std::int64_t length) {
  // An offset, not a pointer: later calls grow the buffer and may move it.
  const auto at = static_cast<std::int64_t>(bytes_.size());
  // Recorded even when the span is empty, so the row's length is kept.
  pieces_.push_back({y, length, x0, x1, at});
  if (x0 >= x1) return;
  bytes_.resize(static_cast<std::size_t>(at + x1 - x0));
  std::int8_t* out = bytes_.data() + at;
  if (configuration::Global.FloorKind != 2) {
    std::memcpy(out, floor.fullContent.row(y).cells + x0, static_cast<std::size_t>(x1 - x0));
    return;
  }
  // A few cells one by one (a path from the root each); a longer stretch leaf by leaf, a leaf
  // costing the same whatever its cells.
  if (x1 - x0 <= 4) {
    for (std::int64_t x = x0; x < x1; ++x) {
      out[x - x0] =
          static_cast<std::int8_t>(std::max<std::int64_t>(floor.quadtreeContent.GetCell(x, y), 0));
    }
    return;
  }
  floor.quadtreeContent.VisitLeaves(x0, y, x1, y + 1, [&](const quadtree::LeafArea& leaf) {
    // Clip the leaf to the span: a leaf at 8 of width 8 against span 10 to 20 fills cells 10 to
    // 15, which are out[0] to out[5].
    const std::int64_t a = std::max(leaf.x, x0), b = std::min(leaf.x + leaf.width, x1);
    if (a < b) {
      std::memset(out + (a - x0), static_cast<int>(std::max<std::int64_t>(leaf.value, 0)),
                  static_cast<std::size_t>(b - a));
    }
  });
}

FloorSnapshot FloorSnapshot::OfChanges(const Floor& floor, ChangedCells& changed) {
  FloorSnapshot s;
  s.rowCount_ = floor.RowCount();
  const std::int64_t fileRows = std::min(changed.FileRows(), s.rowCount_);
  const std::vector<ChangedCells::Span>& spans = changed.Spans();
  for (std::size_t i = 0; i < spans.size();) {
    const std::int64_t y = spans[i].y;
    // Relies on spans sorted by row; the rows from here on are taken whole below.
    if (y >= fileRows) break;
    const std::int64_t length = floor.RowLength(y);
    const std::size_t pieces = s.pieces_.size();
    for (; i < spans.size() && spans[i].y == y; ++i) {
      // In a row now 10 long, span 8 to 15 becomes 8 to 10, and span 12 to 15 is dropped.
      const std::int64_t x0 = spans[i].x0, x1 = std::min(spans[i].x1, length);
      if (x0 < x1) s.take(floor, y, x0, x1, length);
    }
    // Changed, but no cell left to take: its length is what changed.
    if (s.pieces_.size() == pieces) s.take(floor, y, 0, 0, length);
  }
  // These rows have no old line to be laid over, so all their cells are needed.
  for (std::int64_t y = fileRows; y < s.rowCount_; ++y) {
    const std::int64_t length = floor.RowLength(y);
    s.take(floor, y, 0, length, length);
  }
  return s;
}

FloorSnapshot FloorSnapshot::Whole(const Floor& floor) {
  FloorSnapshot s;
  s.whole_ = true;
  s.rowCount_ = floor.RowCount();
  std::int64_t cells = 0;
  for (std::int64_t y = 0; y < s.rowCount_; ++y) cells += floor.RowLength(y);
  s.bytes_.reserve(static_cast<std::size_t>(cells));
  s.pieces_.reserve(static_cast<std::size_t>(s.rowCount_));
  for (std::int64_t y = 0; y < s.rowCount_; ++y) {
    const std::int64_t length = floor.RowLength(y);
    s.take(floor, y, 0, length, length);
  }
  return s;
}

std::vector<FloorSnapshot::Piece>::const_iterator FloorSnapshot::first(std::int64_t y) const {
  const auto it = std::lower_bound(pieces_.begin(), pieces_.end(), y,
                                   [](const Piece& p, std::int64_t row) { return p.y < row; });
  // For a row without pieces the search stops at a later row's piece, hence the check on y.
  return it != pieces_.end() && it->y == y ? it : pieces_.end();
}

void FloorSnapshot::Row(std::int64_t y, std::vector<std::int8_t>& cells) const {
  // With an old length of 0 the null pointer is never read.
  RowOver(y, nullptr, 0, cells);
}

bool FloorSnapshot::RowOver(std::int64_t y, const char* old, std::int64_t oldLength,
                            std::vector<std::int8_t>& cells) const {
  counted(y);
  auto piece = first(y);
  if (piece == pieces_.end()) {
    // In a snapshot of changes, no piece means the row did not change: cells is left alone and
    // false tells the caller so.
    if (!whole_) return false;
    cells.clear();
    return true;
  }
  const std::int64_t length = piece->length;
  cells.resize(static_cast<std::size_t>(length));
  // What the file's line gives, as the reader reads it: a digit its value, any other byte 0.
  const std::int64_t kept = std::min(oldLength, length);
  for (std::int64_t x = 0; x < kept; ++x) {
    const auto b = static_cast<unsigned char>(old[x]);
    // Unsigned, so one comparison does: '7' gives 7, while '/' (47) wraps to a huge number and
    // becomes 0.
    cells[static_cast<std::size_t>(x)] =
        static_cast<unsigned>(b) - '0' < 10 ? static_cast<std::int8_t>(b - '0') : 0;
  }
  // Cells past the old line start as 0; the pieces must come after this, or it would wipe them.
  std::fill(cells.begin() + kept, cells.end(), std::int8_t{0});
  for (; piece != pieces_.end() && piece->y == y; ++piece) {
    // An empty piece (a row only shortened) may have no bytes at all to point at.
    if (piece->x1 <= piece->x0) continue;
    std::memcpy(cells.data() + piece->x0, bytes_.data() + piece->at,
                static_cast<std::size_t>(piece->x1 - piece->x0));
  }
  return true;
}

}  // namespace qtree::floor
