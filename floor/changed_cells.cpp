#include "floor/changed_cells.hpp"

#include <algorithm>

namespace qtree::floor {
namespace {

// Spans of a row this close together are one: copying a few cells more costs less than a span.
constexpr std::int64_t kJoinGap = 16;

bool before(const ChangedCells::Span& a, const ChangedCells::Span& b) {
  return a.y != b.y ? a.y < b.y : a.x0 < b.x0;
}

}  // namespace

void ChangedCells::MarkSpan(std::int64_t y, std::int64_t x0, std::int64_t x1) {
  if (x0 >= x1) return;
  // A drag marks its cells one by one, each next to the last.
  if (!spans_.empty() && spans_.size() > joined_) {
    Span& last = spans_.back();
    if (last.y == y && x0 <= last.x1 && x1 >= last.x0) {
      last.x0 = std::min(last.x0, x0);
      last.x1 = std::max(last.x1, x1);
      return;
    }
  }
  spans_.push_back({y, x0, x1});
  // Joined as they pile up, so that memory follows the cells changed, not the edits.
  if (spans_.size() - joined_ > std::max<std::size_t>(joined_, 4096)) join();
}

void ChangedCells::Mark(const Changes& changes) {
  if (changes.empty()) return;
  for (const Changes::Record& r : changes.Records()) {
    switch (r.kind) {
      case Changes::Record::Cell:
        MarkSpan(r.y, r.x, r.x + 1);
        break;
      case Changes::Record::Row:
        // Cells gone need no mark (the row's length is taken with it); cells added lie past
        // the old end.
        MarkSpan(r.y, r.value, kRowEnd);
        break;
      case Changes::Record::RowCount:
        // Rows past the file's are taken whole; rows of the file that went and came back were
        // emptied and refilled cell by cell, and their records mark them.
        break;
      case Changes::Record::Region:
        for (std::int64_t y = r.y; y < r.y1; ++y) MarkSpan(y, r.x, r.x1);
        break;
      case Changes::Record::Blocks: {
        quadtree::BlockList::Reader at;
        quadtree::BlockList::Block b;
        const quadtree::BlockList& blocks = changes.Blocks(r);
        while (blocks.Next(at, b)) {
          const std::int64_t side = std::int64_t{1} << b.k;
          for (std::int64_t y = b.y; y < b.y + side; ++y) MarkSpan(y, b.x, b.x + side);
        }
        break;
      }
      case Changes::Record::Runs: {
        RunList::Reader at;
        RunList::Run run;
        const RunList& runs = changes.Runs(r);
        while (runs.Next(at, run)) MarkSpan(run.y, run.x0, run.x1);
        break;
      }
    }
  }
}

void ChangedCells::Add(const ChangedCells& other) {
  spans_.insert(spans_.end(), other.spans_.begin(), other.spans_.end());
  join();
}

const std::vector<ChangedCells::Span>& ChangedCells::Spans() {
  join();
  return spans_;
}

void ChangedCells::join() {
  if (joined_ == spans_.size()) return;
  const auto middle = spans_.begin() + static_cast<std::ptrdiff_t>(joined_);
  std::sort(middle, spans_.end(), before);
  std::inplace_merge(spans_.begin(), middle, spans_.end(), before);
  std::size_t kept = 0;
  for (std::size_t i = 0; i < spans_.size(); ++i) {
    const Span s = spans_[i];
    if (kept > 0) {
      Span& last = spans_[kept - 1];
      if (last.y == s.y && (last.x1 == kRowEnd || s.x0 <= last.x1 + kJoinGap)) {
        last.x1 = std::max(last.x1, s.x1);
        continue;
      }
    }
    spans_[kept++] = s;
  }
  spans_.resize(kept);
  joined_ = kept;
}

}  // namespace qtree::floor
