// ChangedCells: where a floor may differ from its floor file as last read or saved, kept as
// spans of rows, so that a save takes from the floor only those cells (see FloorSnapshot).
//
// The editor marks what every edit and every undo or redo recorded (the Changes that undo it
// name each cell it touched); a row's change of length marks the row from its old end on, since
// the record keeps only the old length. Rows the file did not hold (fileRows and below) count as
// changed whole, so rows added need no marks. Spans may cover more than what changed (a span is
// only ever widened): a save takes a few more cells than it must, never fewer.
//
// Memory: a few bytes a span; spans are sorted and joined as they pile up, so a drag that paints
// the same cells again and again costs no more than once.
//
//   ChangedCells changed;
//   changed.Reset(floor.RowCount());    // just read or saved
//   changed.Mark(strokeUndo);            // after each edit, undo or redo
//   FloorSnapshot s = FloorSnapshot::OfChanges(floor, changed);
#pragma once

#include <cstdint>
#include <vector>

#include "floor/changes.hpp"

namespace qtree::floor {

class ChangedCells {
 public:
  // Cells [x0, x1) of row y; x1 may be kRowEnd, the row's end whatever it is.
  struct Span {
    std::int64_t y = 0, x0 = 0, x1 = 0;
    friend bool operator==(const Span&, const Span&) = default;
  };
  static constexpr std::int64_t kRowEnd = INT64_MAX;

  // Nothing changed: the floor is its file, which holds `fileRows` rows.
  void Reset(std::int64_t fileRows) {
    spans_.clear();
    joined_ = 0;
    fileRows_ = fileRows;
  }
  std::int64_t FileRows() const { return fileRows_; }
  // The file now holds `fileRows` rows (saved), the marks made since stay.
  void SetFileRows(std::int64_t fileRows) { fileRows_ = fileRows; }
  bool empty() const { return spans_.empty(); }

  // Marks every cell the records of `changes` name. Throws std::bad_alloc when memory runs out.
  void Mark(const Changes& changes);
  void MarkSpan(std::int64_t y, std::int64_t x0, std::int64_t x1);
  // Adds the marks of `other` (a save that failed gives its marks back).
  void Add(const ChangedCells& other);
  // The spans, sorted by row, then column, none overlapping or touching another of its row.
  const std::vector<Span>& Spans();

 private:
  void join();

  std::vector<Span> spans_;
  std::size_t joined_ = 0;  // spans_[0, joined_) are sorted and joined already
  std::int64_t fileRows_ = 0;
};

}  // namespace qtree::floor
