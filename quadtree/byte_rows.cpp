/*
 * Stores rows of byte cells in one buffer and edits them there. While the rows lie in order, ends_
 * alone places them; the first resize of a row other than the last makes separateRows fill
 * starts_, and from then on a row may lie anywhere in the buffer. Room that rows leave behind is
 * counted in unused_, so that cells_.size() equals the cells in rows plus unused_, until compact
 * closes the gaps. AddRow and the edits can move the buffer, so row positions are kept as indexes
 * and not as pointers.
 */
#include "quadtree/byte_rows.hpp"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <limits>
#include <new>
#include <ostream>
#include <vector>

namespace qtree::quadtree {

ByteRows::ByteRows(const Rows& rows) {
  std::size_t cells = 0;
  for (const auto& r : rows) cells += r.size();
  Reserve(static_cast<std::int64_t>(cells), static_cast<std::int64_t>(rows.size()));
  for (const auto& r : rows) {
    Cell* out = AddRow(static_cast<std::int64_t>(r.size()));
    for (std::int64_t value : r) *out++ = static_cast<Cell>(value);
  }
}

ByteRows::Cell* ByteRows::AddRow(std::int64_t count) {
  const std::size_t begin = cells_.size();
  const std::size_t rows = ends_.size();
  // Block::resize reserves before it changes its size, so a throw here leaves nothing to undo. In
  // the block below starts_ is resized last for the same reason: the handler has to put back just
  // cells_ and ends_.
  cells_.resize(begin + static_cast<std::size_t>(count));
  try {
    ends_.resize(rows + 1);
    if (starts_.size() != 0) starts_.resize(rows + 1);
  } catch (const std::bad_alloc&) {
    cells_.resize(begin);  // the rows stay as they were
    ends_.resize(rows);
    throw;
  }
  ends_.data()[rows] = static_cast<std::int64_t>(cells_.size());
  if (starts_.size() != 0) starts_.data()[rows] = static_cast<std::int64_t>(begin);
  // Taken after the resize, which may have moved the buffer.
  return cells_.data() + begin;
}

void ByteRows::separateRows() {
  if (starts_.size() != 0 || ends_.size() == 0) return;
  starts_.resize(ends_.size());
  for (std::int64_t y = 0; y < rowCount(); ++y) {
    // Read from ends_ and not through start(y), which would look into the still unset starts_ now
    // that it has a size. Ends 3, 5, 9 give starts 0, 3, 5.
    starts_.data()[y] = y == 0 ? 0 : ends_[static_cast<std::size_t>(y - 1)];
  }
}

// Works out whether the row can change where it lies, then cuts it, extends it or copies it to the
// buffer's end. With rows of 3, 2 and 4 cells, growing row 0 to 4 copies its cells to 9..11, fills
// cell 12, sets its start to 9 and its end to 13, and adds 3 to unused_.
void ByteRows::ResizeRow(std::int64_t y, std::int64_t count, Cell fill) {
  const auto at = static_cast<std::size_t>(y);
  const std::int64_t begin = start(y);
  const std::int64_t old = ends_[at] - begin;
  if (count == old) return;
  // Only the row that ends the buffer changes in place; while rows lie one after another, a
  // row's end is the next one's start, so that must be the last row.
  const bool last = ends_[at] == static_cast<std::int64_t>(cells_.size()) &&
                    (starts_.size() != 0 || y == rowCount() - 1);
  // Done before any row changes: if memory runs out here, starts_ is still empty and the old
  // layout holds.
  if (!last) separateRows();
  if (count < old) {
    ends_.data()[at] = begin + count;
    if (last) {
      cells_.resize(static_cast<std::size_t>(begin + count));
    } else {
      unused_ += old - count;
      cells_.discard(static_cast<std::size_t>(begin + count),
                     static_cast<std::size_t>(begin + old));
    }
    return;
  }
  if (last) {
    cells_.resize(static_cast<std::size_t>(begin + count));
    std::memset(cells_.data() + begin + old, fill, static_cast<std::size_t>(count - old));
  } else {
    const auto moved = static_cast<std::int64_t>(cells_.size());
    // May move the buffer, so the pointers for the copy below are formed afterwards.
    cells_.resize(static_cast<std::size_t>(moved + count));
    if (old > 0) {
      std::memmove(cells_.data() + moved, cells_.data() + begin, static_cast<std::size_t>(old));
    }
    std::memset(cells_.data() + moved + old, fill, static_cast<std::size_t>(count - old));
    starts_.data()[at] = moved;
    unused_ += old;
    // Has to follow the copy, which reads these cells.
    cells_.discard(static_cast<std::size_t>(begin), static_cast<std::size_t>(begin + old));
  }
  // start(y) is read again because a moved row has a new start.
  ends_.data()[at] = start(y) + count;
  // Packing the rows copies them all, which on a large floor takes longer than a frame; room
  // whose memory went back costs only address space, of which a reservation has plenty.
  const bool roomy =
      cells_.roomInPlace() > cells_.capacity() && cells_.size() < cells_.roomInPlace() / 2;
  // Of 10000 cells, 5001 unused ones outweigh the 4999 in rows. A count above zero also means that
  // starts_ is filled, which compact relies on when it writes there.
  if (unused_ > 4096 && unused_ > static_cast<std::int64_t>(cells_.size()) - unused_ && !roomy) {
    try {
      compact();
    } catch (const std::bad_alloc&) {
      // The rows are whole as they are; the room is taken back at a later edit.
    }
  }
}

void ByteRows::compact() {
  std::int64_t out = 0;
  // Rows in buffer order, so that each moves only toward the buffer's start.
  std::vector<std::int64_t> order(static_cast<std::size_t>(rowCount()));
  for (std::int64_t y = 0; y < rowCount(); ++y) order[static_cast<std::size_t>(y)] = y;
  std::sort(order.begin(), order.end(),
            [this](std::int64_t a, std::int64_t b) { return start(a) < start(b); });
  for (std::int64_t y : order) {
    const auto at = static_cast<std::size_t>(y);
    const std::int64_t begin = start(y), count = ends_[at] - begin;
    // The old and new places of a row may overlap, hence memmove.
    std::memmove(cells_.data() + out, cells_.data() + begin, static_cast<std::size_t>(count));
    starts_.data()[at] = out;
    ends_.data()[at] = out + count;
    out += count;
  }
  cells_.resize(static_cast<std::size_t>(out));
  cells_.shrinkToFit();
  unused_ = 0;
}

void ByteRows::RemoveLastRows(std::int64_t count) {
  for (; count > 0 && ends_.size() != 0; --count) {
    const std::int64_t y = rowCount() - 1;
    // Emptying the row first cuts its cells off the buffer or counts them as unused; dropping its
    // index entry alone would lose track of them.
    ResizeRow(y, 0, 0);
    ends_.resize(static_cast<std::size_t>(y));
    if (starts_.size() != 0) starts_.resize(static_cast<std::size_t>(y));
  }
  // Gaps may still fill the buffer when the last row goes. With starts_ empty, the next row 0
  // would be read from index 0 and take those cells in, so the buffer must be emptied too.
  if (ends_.size() == 0) clear();
}

// Compares row by row, since equal rows may lie in a different order or with gaps between them.
bool operator==(const ByteRows& a, const ByteRows& b) {
  if (a.rowCount() != b.rowCount()) return false;
  for (std::int64_t y = 0; y < a.rowCount(); ++y) {
    const ByteRows::Row ra = a.row(y), rb = b.row(y);
    if (ra.count != rb.count || !std::equal(ra.begin(), ra.end(), rb.begin())) return false;
  }
  return true;
}

void ByteRows::ShrinkToFit() {
  cells_.shrinkToFit();
  ends_.shrinkToFit();
  starts_.shrinkToFit();
}

void ByteRows::Reserve(std::int64_t cells, std::int64_t rows) {
  try {
    cells_.reserve(static_cast<std::size_t>(cells));
    // starts_ gets no reservation, as it stays empty until an edit separates the rows.
    ends_.reserve(static_cast<std::size_t>(rows));
  } catch (const std::exception&) {
    // Only an estimate was refused (no memory, or more than a vector holds): the rows still
    // grow as they come.
  }
}

void ByteRows::clear() {
  cells_ = {};
  ends_ = {};
  starts_ = {};
  unused_ = 0;
}

void ByteRows::Empty() {
  cells_.resize(0);
  ends_.resize(0);
  // An empty starts_ returns to the layout in which ends_ alone places the rows.
  starts_.resize(0);
  unused_ = 0;
}

std::int64_t ByteRows::Bytes() const {
  return static_cast<std::int64_t>(sizeof(ByteRows) + cells_.capacity() * sizeof(Cell) +
                                   (ends_.capacity() + starts_.capacity()) * sizeof(std::int64_t));
}

Rows ByteRows::ToRows() const {
  Rows rows;
  rows.reserve(ends_.size());
  for (std::int64_t y = 0; y < rowCount(); ++y) {
    const Row r = row(y);
    rows.emplace_back(r.begin(), r.end());
  }
  return rows;
}

bool operator==(const ByteRows& a, const Rows& b) {
  if (a.rowCount() != static_cast<std::int64_t>(b.size())) return false;
  for (std::int64_t y = 0; y < a.rowCount(); ++y) {
    const ByteRows::Row r = a.row(y);
    const auto& other = b[static_cast<std::size_t>(y)];
    if (r.count != static_cast<std::int64_t>(other.size())) return false;
    for (std::int64_t x = 0; x < r.count; ++x) {
      // The cell is widened for the comparison, so a value of 300, stored as 44, compares unequal.
      if (r.cells[x] != other[static_cast<std::size_t>(x)]) return false;
    }
  }
  return true;
}

void PrintTo(const ByteRows& rows, std::ostream* os) {
  *os << "{";
  for (std::int64_t y = 0; y < rows.rowCount(); ++y) {
    *os << (y == 0 ? "{" : ", {");
    const ByteRows::Row r = rows.row(y);
    // An int8_t would print as a character. Rows {1, 2} and {} print as {{1, 2}, {}}.
    for (std::int64_t x = 0; x < r.count; ++x) *os << (x == 0 ? "" : ", ") << int{r.cells[x]};
    *os << "}";
  }
  *os << "}";
}

}  // namespace qtree::quadtree
