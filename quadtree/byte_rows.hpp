// Floor rows at one byte a cell: the cells of every row one after another in one buffer, and
// where each row ends. This is how the floor file's rows are kept (a file gives the values 0 to
// 9, and a view window's -1 is never stored), and MakeFromRows reads them as they are.
//
// Memory: one byte a cell plus eight a row. Reserve sizes both buffers from an upper bound (the
// file's size) so that they need not grow while rows are appended, and ShrinkToFit gives the
// unused rest back. The buffers are GrowableArrays rather than vectors: a large one grows and
// shrinks in place (in reserved address space), so neither step copies the rows or holds them
// twice, and pages reserved but never written cost no memory meanwhile.
//
// Failures: AddRow throws std::bad_alloc when memory runs out; Reserve never fails.
//
//   ByteRows rows;
//   std::int8_t* cells = rows.AddRow(3);   // then write its three cells
//   rows[0].count == 3; rows.row(0).cells[2];
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <utility>

#include "base/growable_array.hpp"
#include "quadtree/quadtree.hpp"

namespace qtree::quadtree {

namespace detail {
// An array of trivially copyable T that grows without copying once it is large; see ByteRows.
template <class T>
class Block {
 public:
  T* data() { return values_.data(); }
  const T* data() const { return values_.data(); }
  std::size_t size() const { return values_.size(); }
  std::size_t capacity() const { return values_.capacity(); }
  const T& operator[](std::size_t i) const { return values_[i]; }
  // Sets the size; new elements are left unset. Throws std::bad_alloc.
  void resize(std::size_t size) {
    if (size > values_.capacity()) values_.reserve(std::max(size, 2 * values_.capacity()));
    values_.resize_for_overwrite(size);
  }
  void reserve(std::size_t capacity) { values_.reserve(capacity); }  // throws std::bad_alloc
  // Never fails: the block then keeps its room.
  void shrinkToFit() {
    try {
      values_.shrink_to_fit();
    } catch (const std::bad_alloc&) {
    }
  }
  bool operator==(const Block& other) const { return values_ == other.values_; }
  std::size_t roomInPlace() const { return values_.room_in_place(); }
  void discard(std::size_t first, std::size_t last) { values_.discard(first, last); }

 private:
  // Room for 2^37 bytes: the cells of a floor over 300,000 cells a side, and 2^34 rows.
  static constexpr std::size_t kMaxCount =
      static_cast<std::size_t>(std::min<std::uint64_t>(std::uint64_t{1} << 37, SIZE_MAX)) /
      sizeof(T);
  base::GrowableArray<T, kMaxCount> values_;
};
}  // namespace detail

class ByteRows {
 public:
  using Cell = std::int8_t;
  // One row's cells.
  struct Row {
    const Cell* cells = nullptr;
    std::int64_t count = 0;
    const Cell* begin() const { return cells; }
    const Cell* end() const { return cells + count; }
  };

  ByteRows() = default;
  // The same rows at one byte a cell; values outside -128..127 do not fit and wrap.
  explicit ByteRows(const Rows& rows);

  std::int64_t rowCount() const { return static_cast<std::int64_t>(ends_.size()); }
  bool empty() const { return ends_.size() == 0; }
  // Cells the buffer holds: the rows' cells, and after edits those no row holds any more.
  std::int64_t cellCount() const { return static_cast<std::int64_t>(cells_.size()); }
  // Row y, 0 <= y < rowCount().
  Row row(std::int64_t y) const {
    const std::int64_t begin = start(y);
    return {cells_.data() + begin, ends_[static_cast<std::size_t>(y)] - begin};
  }
  Row operator[](std::size_t y) const { return row(static_cast<std::int64_t>(y)); }

  // Appends a row of `count` cells and gives them to be written, every one of them; valid
  // until the next AddRow.
  Cell* AddRow(std::int64_t count);
  // Makes room for `cells` cells in `rows` rows, as far as memory allows (a failed reservation
  // only leaves the buffers to grow as rows come).
  void Reserve(std::int64_t cells, std::int64_t rows);
  // Gives back the room no row took.
  void ShrinkToFit();
  // Removes every row and gives the memory back.
  void clear();
  // Removes every row but keeps the buffers, for the next rows to fill without allocating.
  void Empty();

  // Edits, for a floor changed while it runs. Row y's cells to change in place, valid until the
  // next edit or AddRow.
  Cell* MutableRow(std::int64_t y) { return cells_.data() + start(y); }
  // Gives row y (0 <= y < rowCount()) `count` cells: the first ones stay, cells added take
  // `fill`. A row that must grow and does not end the buffer moves to its end, so an edit costs
  // the row, not the floor. The room it leaves gives its memory back at once where the buffer is
  // reserved (see GrowableArray), and the rows are packed again (a copy of them all) only once
  // such room outweighs them and the buffer is small or half-way through its reservation.
  // Throws std::bad_alloc, leaving the rows as they were.
  void ResizeRow(std::int64_t y, std::int64_t count, Cell fill);
  // Removes the last `count` rows (at most rowCount()).
  void RemoveLastRows(std::int64_t count);
  // Bytes the rows take: this record and both buffers as allocated.
  std::int64_t Bytes() const;
  // The rows at 64 bits a cell, for comparisons in tests and tools.
  Rows ToRows() const;

  friend bool operator==(const ByteRows& a, const ByteRows& b);
  friend bool operator==(const ByteRows& a, const Rows& b);

 private:
  // Where row y begins: just past row y - 1 until an edit moves a row, then starts_[y].
  std::int64_t start(std::int64_t y) const {
    const auto at = static_cast<std::size_t>(y);
    if (starts_.size() != 0) return starts_[at];
    return at == 0 ? 0 : ends_[at - 1];
  }
  // Gives every row its own start, so that rows can change length apart from each other.
  void separateRows();
  void compact();

  detail::Block<Cell> cells_;
  detail::Block<std::int64_t> ends_;  // ends_[y]: the index in cells_ just past row y
  // Empty while rows lie one after another, as read; eight more bytes a row once edited.
  detail::Block<std::int64_t> starts_;
  std::int64_t unused_ = 0;  // cells of cells_ that no row holds any more
};

// Shows the rows as a test failure prints them.
void PrintTo(const ByteRows& rows, std::ostream* os);

// MakeFromRows on rows kept at one byte a cell: the same tree as from the same values as Rows.
Quadtree MakeFromRows(const ByteRows& rows);

}  // namespace qtree::quadtree
