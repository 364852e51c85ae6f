// FloorSnapshot: a floor's rows as they were at one moment, for a save that runs beside the game
// while the floor goes on changing.
//
// Taken on the loop's thread, it holds what a save needs that could change afterwards, and
// nothing of the floor itself, so that the save's thread touches no record of the game:
//   - OfChanges: the number of rows, and for each row that ChangedCells marked its length and the
//     marked cells' values; rows the file did not hold whole. It costs the cells changed, not the
//     floor. Every other cell is the floor file's, so the save reads it there: the file must be
//     the one the floor was read from or last saved to (SaveFloor then refuses any other file,
//     overwrite or not, see CellRows::OverOldFile).
//   - Whole: every row, for a save over a file that is not the floor's own (an overwrite of
//     someone else's change, or a file that was not there); it costs the floor.
// Progress: the rows the save has taken so far, readable from any thread.
//
//   auto snapshot = std::make_shared<FloorSnapshot>(FloorSnapshot::OfChanges(floor, changed));
//   worker.Start([snapshot, path, stamp] { return SaveFloor(path, *snapshot, stamp, false); });
//   ... snapshot->RowsTaken() * 100 / snapshot->rowCount() ...   // on the loop, once a tick
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "floor/changed_cells.hpp"
#include "floor/floor.hpp"
#include "floor/floor_file.hpp"

namespace qtree::floor {

class FloorSnapshot : public CellRows {
 public:
  // The rows of `floor` (an editable floor) that `changed` marks, and the rows past its file's.
  // Throws std::bad_alloc when memory runs out.
  static FloorSnapshot OfChanges(const Floor& floor, ChangedCells& changed);
  // Every row of `floor`. Throws std::bad_alloc when memory runs out.
  static FloorSnapshot Whole(const Floor& floor);

  std::int64_t rowCount() const override { return rowCount_; }
  void Row(std::int64_t y, std::vector<std::int8_t>& cells) const override;
  bool OverOldFile() const override { return !whole_; }
  bool RowOver(std::int64_t y, const char* old, std::int64_t oldLength,
               std::vector<std::int8_t>& cells) const override;

  // The cells it holds (what it cost to take).
  std::int64_t CellsTaken() const { return static_cast<std::int64_t>(bytes_.size()); }
  // Rows handed to the save so far.
  std::int64_t RowsTaken() const { return taken_->load(std::memory_order_relaxed); }

 private:
  // Row y is `length` cells long now, and holds bytes_[at, at + x1 - x0) at [x0, x1). A row may
  // have several pieces, in column order; one with x0 == x1 gives only the length.
  struct Piece {
    std::int64_t y = 0, length = 0, x0 = 0, x1 = 0, at = 0;
  };
  void take(const Floor& floor, std::int64_t y, std::int64_t x0, std::int64_t x1,
            std::int64_t length);
  // The first piece of row y, or pieces_.end().
  std::vector<Piece>::const_iterator first(std::int64_t y) const;
  void counted(std::int64_t y) const { taken_->store(y + 1, std::memory_order_relaxed); }

  std::vector<Piece> pieces_;
  std::vector<std::int8_t> bytes_;
  std::int64_t rowCount_ = 0;
  bool whole_ = false;
  // Shared, so that the snapshot stays movable.
  std::shared_ptr<std::atomic<std::int64_t>> taken_ =
      std::make_shared<std::atomic<std::int64_t>>(0);
};

}  // namespace qtree::floor
