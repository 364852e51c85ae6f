// Which parts of the logical screen changed between frames, so that a window
// whose back buffer still holds an earlier frame is repainted only there.
//
// A frame's batch is boiled down to one hash per kCell x kCell cell of the
// logical screen: each triangle mixes its vertices and texture into every
// cell its bounding box touches, in drawing order. A pixel depends only on the
// triangles over it and their order, so two frames whose hashes agree in a
// cell draw the same pixels there (barring a 64-bit hash collision).
// DamageHistory keeps the hashes of the last frames presented; the cells that
// differ from the frame a buffer holds are what must be drawn again.
//
//   history.Measure(target);
//   if (history.ChangedSince(age, rects)) { /* repaint rects */ }
//   history.Presented();
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "engine/detail.hpp"

namespace qtree::engine::detail {

// Replaces `rects` with the one rectangle that bounds them all; none stays none. What changed
// in a frame is sent to the screen so, in one request: a screen grab between the requests of
// several rectangles would catch a frame half new. Allocates nothing.
void BoundAll(std::vector<Rect>& rects);

class DamageHistory {
 public:
  static constexpr std::int64_t kCell = 16;
  // Frames kept: a back buffer older than this is repainted whole.
  static constexpr int kFrames = 4;
  // Changed regions are merged down to at most this many rectangles.
  static constexpr std::size_t kMaxRects = 8;

  // Hashes the target's batch as the frame about to be presented.
  void Measure(const Target& target);
  // Sets `rects` to the cells (as rectangles of logical pixels, rows from the
  // top) in which the measured frame differs from the one presented `age`
  // frames ago, 1 being the last. False when that frame is not known: age 0,
  // older than the history, or a screen of another size.
  bool ChangedSince(int age, std::vector<Rect>& rects) const;
  // The measured frame has been presented: it is now 1 frame old.
  void Presented();
  // The window's buffers hold nothing known any more.
  void Forget() { known_ = 0; }

 private:
  struct Grid {
    std::int64_t width = 0, height = 0;  // logical pixels
    std::int64_t columns = 0, rows = 0;
    std::vector<std::uint64_t> cells;
  };

  // grids_[current_] is the measured frame; the one presented k frames ago
  // is k slots before it, round the ring.
  std::array<Grid, kFrames + 1> grids_;
  int current_ = 0;
  int known_ = 0;  // presented frames whose grids are kept
};

}  // namespace qtree::engine::detail
