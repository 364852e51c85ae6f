// RunList: runs of cells in rows (row y, columns [x0, x1)), kept as a scanline fill meets them,
// a few bytes each.
//
// Each run is stored against the one before it: the change of its first column, zigzagged, times
// four plus the change of row (0 up, 1 none, 2 down, 3 further: the change follows, zigzagged),
// then its length less one, as 7-bit varints. A fill goes from a row to the next, over runs that
// start near each other, so a run takes three or four bytes.
//
//   RunList runs;
//   runs.Add(7, 2, 9);             // cells 2 to 8 of row 7
//   RunList::Reader r;
//   RunList::Run run;
//   while (runs.Next(r, run)) use(run.y, run.x0, run.x1);
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "base/byte_chunks.hpp"
#include "base/varint.hpp"

namespace qtree::floor {

class RunList {
 public:
  struct Run {
    std::int64_t y = 0, x0 = 0, x1 = 0;
  };
  struct Reader {
    base::ByteChunks::Reader at;
    std::int64_t y = 0, x0 = 0;
  };

  // x0 < x1. Throws std::bad_alloc when the list cannot grow.
  void Add(std::int64_t y, std::int64_t x0, std::int64_t x1) {
    const std::int64_t dy = y - lastY_;
    const std::uint64_t step = dy >= -1 && dy <= 1 ? static_cast<std::uint64_t>(dy + 1) : 3;
    std::uint8_t* const start = bytes_.Room(30);
    std::uint8_t* at = start;
    base::PutVarint(at, base::Zigzag(x0 - lastX0_) * 4 + step);
    if (step == 3) base::PutVarint(at, base::Zigzag(dy));
    base::PutVarint(at, static_cast<std::uint64_t>(x1 - x0 - 1));
    bytes_.Took(static_cast<std::size_t>(at - start));
    lastY_ = y;
    lastX0_ = x0;
    ++count_;
  }
  bool Next(Reader& r, Run& run) const {
    const std::uint8_t* const start = bytes_.Next(r.at);
    if (start == nullptr) return false;
    const std::uint8_t* at = start;
    const std::uint64_t first = base::GetVarint(at);
    const std::uint64_t step = first & 3;
    r.y += step == 3 ? base::Unzigzag(base::GetVarint(at)) : static_cast<std::int64_t>(step) - 1;
    r.x0 += base::Unzigzag(first >> 2);
    run.y = r.y;
    run.x0 = r.x0;
    run.x1 = r.x0 + static_cast<std::int64_t>(base::GetVarint(at)) + 1;
    base::ByteChunks::Skip(r.at, static_cast<std::size_t>(at - start));
    return true;
  }

  std::int64_t Count() const { return count_; }
  bool empty() const { return count_ == 0; }
  std::int64_t Bytes() const { return bytes_.Bytes(); }

 private:
  base::ByteChunks bytes_;
  std::int64_t lastY_ = 0, lastX0_ = 0;
  std::int64_t count_ = 0;
};

}  // namespace qtree::floor
