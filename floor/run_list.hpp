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

#include "base/varint.hpp"

namespace qtree::floor {

class RunList {
 public:
  struct Run {
    std::int64_t y = 0, x0 = 0, x1 = 0;
  };
  struct Reader {
    std::size_t at = 0;
    std::int64_t y = 0, x0 = 0;
  };

  // x0 < x1. Throws std::bad_alloc when the list cannot grow.
  void Add(std::int64_t y, std::int64_t x0, std::int64_t x1) {
    const std::int64_t dy = y - lastY_;
    const std::uint64_t step = dy >= -1 && dy <= 1 ? static_cast<std::uint64_t>(dy + 1) : 3;
    put(zigzag(x0 - lastX0_) * 4 + step);
    if (step == 3) put(zigzag(dy));
    put(static_cast<std::uint64_t>(x1 - x0 - 1));
    lastY_ = y;
    lastX0_ = x0;
    ++count_;
  }
  bool Next(Reader& r, Run& run) const {
    if (r.at >= bytes_.size()) return false;
    const std::uint64_t first = get(r.at);
    const std::uint64_t step = first & 3;
    r.y += step == 3 ? unzigzag(get(r.at)) : static_cast<std::int64_t>(step) - 1;
    r.x0 += unzigzag(first >> 2);
    run.y = r.y;
    run.x0 = r.x0;
    run.x1 = r.x0 + static_cast<std::int64_t>(get(r.at)) + 1;
    return true;
  }

  std::int64_t Count() const { return count_; }
  bool empty() const { return count_ == 0; }
  std::int64_t Bytes() const { return static_cast<std::int64_t>(bytes_.capacity()); }
  void ShrinkToFit() { bytes_.shrink_to_fit(); }

 private:
  static std::uint64_t zigzag(std::int64_t v) { return base::Zigzag(v); }
  static std::int64_t unzigzag(std::uint64_t u) { return base::Unzigzag(u); }
  void put(std::uint64_t n) { base::PutVarint(bytes_, n); }
  std::uint64_t get(std::size_t& at) const { return base::GetVarint(bytes_, at); }

  std::vector<std::uint8_t> bytes_;
  std::int64_t lastY_ = 0, lastX0_ = 0;
  std::int64_t count_ = 0;
};

}  // namespace qtree::floor
