/*
 * Pops spans off a stack, paints the runs of the old value they touch and pushes the spans beside
 * those runs. The constructor pushes the first two, Step goes on until its work or the stack runs
 * out, and PaintRuns later goes over the recorded runs with another value. A painted cell no
 * longer equals old_, which keeps it from being taken twice.
 */
#include "floor/rows_fill.hpp"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

namespace qtree::floor {
namespace {

using Cell = quadtree::ByteRows::Cell;

// The searches by words need the first cell in the lowest byte. Elsewhere the loops by single
// cells do it all.
constexpr bool kLittle = std::endian::native == std::endian::little;

std::uint64_t eight(const Cell* at) {
  std::uint64_t word = 0;
  std::memcpy(&word, at, sizeof word);
  return word;
}

std::uint64_t repeated(Cell value) {
  return 0x0101010101010101ull * static_cast<std::uint8_t>(value);
}

// The first column from x on (x < length) whose cell is not `old`, or `length`.
std::int64_t runEnd(const Cell* cells, std::int64_t x, std::int64_t length, Cell old) {
  if constexpr (kLittle) {
    const std::uint64_t pattern = repeated(old);
    for (; x + 8 <= length; x += 8) {
      const std::uint64_t differ = eight(cells + x) ^ pattern;
      // For old 5 and cells 5 5 5 7, the lowest set bit is bit 25, and 25 / 8 gives 3 equal cells.
      if (differ != 0) return x + std::countr_zero(differ) / 8;
    }
  }
  while (x < length && cells[x] == old) ++x;
  return x;
}

// The first column of the run of `old` that ends at x (cells[x] is `old`).
std::int64_t runStart(const Cell* cells, std::int64_t x, Cell old) {
  if constexpr (kLittle) {
    const std::uint64_t pattern = repeated(old);
    for (; x >= 8; x -= 8) {
      const std::uint64_t differ = eight(cells + x - 8) ^ pattern;
      if (differ != 0) return x - std::countl_zero(differ) / 8;
    }
  }
  while (x > 0 && cells[x - 1] == old) --x;
  return x;
}

}  // namespace

RowsFill::RowsFill(quadtree::ByteRows& rows, std::int64_t x, std::int64_t y, std::int64_t value)
    : rows_(rows) {
  // Returning with an empty stack is what makes Done() true at once.
  if (y < 0 || y >= rows.rowCount() || x < 0 || x >= rows.row(y).count) return;
  const Cell old = rows.row(y).cells[x];
  if (old == value) return;
  old_ = old;
  oldValue_ = old;
  new_ = static_cast<Cell>(value);
  const auto column = static_cast<std::int32_t>(x);
  stack_.push_back({y, column, column, 1});
  stack_.push_back({y - 1, column, column, -1});
}

bool RowsFill::Step(std::int64_t work) {
  const std::int64_t rowCount = rows_.rowCount();
  const auto push = [this](std::int64_t y, std::int64_t x1, std::int64_t x2, std::int64_t dy) {
    stack_.push_back({y, static_cast<std::int32_t>(x1), static_cast<std::int32_t>(x2),
                      static_cast<std::int8_t>(dy)});
  };
  while (!stack_.empty() && work > 0) {
    const Span s = stack_.back();
    stack_.pop_back();
    --work;
    if (s.y < 0 || s.y >= rowCount) continue;
    const std::int64_t length = rows_.row(s.y).count;
    Cell* cells = rows_.MutableRow(s.y);
    std::int64_t x1 = s.x1;
    // A shorter row cuts the span, and one that ends before x1 leaves nothing to look at.
    const std::int64_t x2 = std::min<std::int64_t>(s.x2, length - 1);
    if (x1 > x2) continue;
    work -= x2 - x1;
    std::int64_t x = x1;
    if (cells[x1] == old_) {
      // The run may reach left of the span: that part is looked at from the other side too.
      x = runStart(cells, x1, old_);
      if (x < x1) push(s.y - s.dy, x, x1 - 1, -s.dy);
    }
    // If the span is columns 4 to 6 and the run 2 to 9, columns 2 to 9 go on in direction dy,
    // while 2 to 3 and 7 to 9 are looked at back in the row the span came from.
    while (x1 <= x2) {
      const std::int64_t end = cells[x1] == old_ ? runEnd(cells, x1, length, old_) : x1;
      if (end > x) {
        std::memset(cells + x, static_cast<std::uint8_t>(new_), static_cast<std::size_t>(end - x));
        runs_.Add(s.y, x, end);
        cells_ += end - x;
        work -= end - x;
        push(s.y + s.dy, x, end - 1, s.dy);
        if (end - 1 > x2) push(s.y - s.dy, x2 + 1, end - 1, -s.dy);
      }
      // The cell at `end` is known to differ or lies past the row, so it is skipped.
      x1 = end + 1;
      while (x1 < x2 && cells[x1] != old_) ++x1;
      x = x1;
    }
  }
  if (stack_.empty()) stack_ = {};
  return stack_.empty();
}

void PaintRuns(quadtree::ByteRows& rows, const RunList& runs, std::int64_t value) {
  RunList::Reader at;
  PaintRuns(rows, runs, value, at, INT64_MAX, nullptr);
}

bool PaintRuns(quadtree::ByteRows& rows, const RunList& runs, std::int64_t value,
               RunList::Reader& at, std::int64_t most, quadtree::Quadtree* alsoTree) {
  RunList::Run run;
  for (std::int64_t n = 0; n < most; ++n) {
    if (!runs.Next(at, run)) return true;
    std::memset(rows.MutableRow(run.y) + run.x0, static_cast<std::uint8_t>(value),
                static_cast<std::size_t>(run.x1 - run.x0));
    if (alsoTree != nullptr) alsoTree->FillRect(run.x0, run.y, run.x1, run.y + 1, value);
  }
  // Looking ahead with a copy leaves `at` in place. With four runs and `most` 2, the second call
  // already returns true.
  RunList::Reader ahead = at;
  return !runs.Next(ahead, run);
}

}  // namespace qtree::floor
