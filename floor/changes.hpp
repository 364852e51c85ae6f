// Changes: what edits replaced in a floor, kept compactly, so that they can be undone.
//
// Every edit of a Floor (floor/edit.cpp) appends to a Changes the records that undo it; applying
// those records (Floor::Apply) undoes the edit and appends, to another Changes, the records that
// redo it. A stroke of the editor is one Changes.
//
// Records, in the order they were made, one after another in a byte buffer:
//   a cell      a cell's old value; one byte when the cell is a neighbour of the record's
//               previous cell (a drag's path), else its position in full;
//   a row       a row's old length, and the cells a shortening removed;
//   rows        the old number of rows;
//   a region    the old values of a rectangle: a byte a cell from rows, or, from a quadtree,
//               the leaves that met it (a few bytes a leaf, not a byte a cell);
//   a fill      the old value of the cells a fill changed, and where they lie: the quadtree's
//               leaves (a BlockList) or the rows' runs (a RunList), kept in lists of their own.
// Memory: the buffer and the fills' lists; Bytes() is what the editor's history counts.
//
//   Changes undo;
//   floor.Paint(3, 4, 2, undo);  // records cell (3, 4)'s old value
//   Changes redo;
//   floor.Apply(undo, redo);     // cell (3, 4) is back; `redo` paints it again
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "floor/run_list.hpp"
#include "quadtree/block_list.hpp"

namespace qtree::floor {

class Changes {
 public:
  bool empty() const { return bytes_.empty(); }
  // Cells the recorded edits changed: cells set, cells a row gained or lost, a region's cells.
  std::int64_t Cells() const { return cells_; }
  std::int64_t Bytes() const { return static_cast<std::int64_t>(bytes_.capacity()) + listBytes_; }
  void clear() {
    bytes_.clear();
    blockLists_.clear();
    runLists_.clear();
    listBytes_ = 0;
    cells_ = 0;
    lastX_ = lastY_ = -2;
  }
  // Gives back the room the records did not take.
  void ShrinkToFit() { bytes_.shrink_to_fit(); }

  // One record, as Floor::Apply reads them.
  struct Record {
    enum Kind : std::uint8_t { Cell, Row, RowCount, Region, Blocks, Runs } kind = Cell;
    std::int64_t x = 0, y = 0;  // Cell: the cell; Row: y the row
    // Cell: old value; Row: old length; RowCount: old count; Region: 1 of leaves, 0 of bytes;
    // Blocks, Runs: the old value of every cell listed
    std::int64_t value = 0;
    std::int64_t x1 = 0, y1 = 0;  // Region: [x, x1) x [y, y1)
    // Row, Region: where their bytes lie in the buffer; Blocks, Runs: which list, and its cells
    std::int64_t payload = 0, size = 0;
  };

  void AddCell(std::int64_t x, std::int64_t y, std::int64_t old);
  // Row y went from oldLength cells to newLength; `removed`: the cells a shortening took away,
  // in row order (nullptr when it grew).
  void AddRow(std::int64_t y, std::int64_t oldLength, std::int64_t newLength,
              const std::int8_t* removed);
  void AddRowCount(std::int64_t oldCount);
  // A region's values: call BeginRegion, then AddRegionBytes or AddLeaf as many times as needed,
  // then EndRegion.
  void BeginRegion(std::int64_t x0, std::int64_t y0, std::int64_t x1, std::int64_t y1);
  void AddRegionBytes(const std::int8_t* cells, std::int64_t count);
  void AddLeaf(std::int64_t x, std::int64_t y, std::int64_t width, std::int64_t height,
               std::int64_t value);
  void EndRegion();
  // A fill's cells, which all held `old`; the list is taken, not copied.
  void AddBlocks(std::int64_t old, quadtree::BlockList&& blocks, std::int64_t cells);
  void AddRuns(std::int64_t old, RunList&& runs, std::int64_t cells);

  // The records, oldest first.
  std::vector<Record> Records() const;
  // A region's bytes (from rows), or its leaves one by one.
  const std::int8_t* RegionBytes(const Record& r) const {
    return reinterpret_cast<const std::int8_t*>(bytes_.data()) + r.payload;
  }
  struct Leaf {
    std::int64_t x, y, width, height, value;
  };
  // The leaves of a region that holds them; `at` starts at r.payload and moves on.
  bool NextLeaf(const Record& r, std::int64_t& at, Leaf& leaf) const;
  // A fill's list.
  const quadtree::BlockList& Blocks(const Record& r) const {
    return blockLists_[static_cast<std::size_t>(r.payload)];
  }
  const RunList& Runs(const Record& r) const {
    return runLists_[static_cast<std::size_t>(r.payload)];
  }
  // A fill's list, moved out: the record is left without it.
  quadtree::BlockList TakeBlocks(const Record& r) {
    return std::move(blockLists_[static_cast<std::size_t>(r.payload)]);
  }
  RunList TakeRuns(const Record& r) {
    return std::move(runLists_[static_cast<std::size_t>(r.payload)]);
  }

 private:
  void putNumber(std::uint64_t n);
  // A fill's record: its tag, the old value, which list of `lists`, its cells; `list` joins them.
  template <class List>
  void addFill(std::uint8_t tag, std::int64_t old, List&& list, std::int64_t cells,
               std::vector<List>& lists);
  std::uint64_t number(std::size_t& at) const;

  std::vector<std::uint8_t> bytes_;
  std::vector<quadtree::BlockList> blockLists_;
  std::vector<RunList> runLists_;
  std::int64_t listBytes_ = 0;
  std::int64_t cells_ = 0;
  std::int64_t lastX_ = -2, lastY_ = -2;  // the last cell record's cell
  std::size_t regionTag_ = 0;             // where the open region's tag stands
  std::size_t regionStart_ = 0;           // where its size goes
  bool leaves_ = false;                   // it holds leaves
  std::int64_t regionX_ = 0, regionY_ = 0;
};

}  // namespace qtree::floor
