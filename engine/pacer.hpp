// Frame pacing on absolute deadlines, for where the swap does not wait for
// the display's refresh (a virtual display, or swapping without vsync).
//
// Frame n is due at start + n * period, so the overshoot of one sleep never
// delays the frames after it, and frames keep the phase of the tick clock:
// each wakes just after its tick is due and runs exactly one. A frame that
// ends late is followed at once by the next; one that ends more than a period
// late skips the deadlines it missed instead of hurrying through them. Once
// frame after frame the swap has waited for the refresh for most of a period,
// each frame is followed at once: the display paces the frames and a sleep
// could only make them miss a refresh.
//
//   FramePacer pacer(start, 1.0 / 60);
//   for (;;) {
//     const double began = clock();  ...  const double swapped = clock();  swap();
//     sleepUntil(pacer.Next(began, swapped, clock()));
//   }
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace qtree::engine::detail {

class FramePacer {
 public:
  FramePacer(double start, double period) : start_(start), period_(period) {}

  // The time to wait for before the next frame, given when the frame that
  // just ended began its work, began its swap and ended; no later than `end`
  // means no wait.
  double Next(double began, double swapped, double end) {
    // The next frame's deadline lies after the last one at or before `end`
    // and at most one deadline later: a late frame is not hurried after, and
    // frames paced by the display never run ahead of the clock.
    const auto last = static_cast<std::int64_t>(std::floor((end - start_) / period_));
    frame_ = std::clamp(frame_ + 1, last, last + 1);
    // A swap that waited for the refresh fills most of its frame, frame after
    // frame. A frame that is merely slow now and then (a busy machine) still
    // waits for its deadline, or the next frame would come before its tick.
    const bool swapWaited = end - swapped >= period_ / 2 && end - began >= period_ * kFullFrame;
    waitedInARow_ = swapWaited ? waitedInARow_ + 1 : 0;
    if (waitedInARow_ >= kWaitsToFollow) return end;
    return start_ + static_cast<double>(frame_) * period_;
  }

 private:
  // A frame's share of a period above which the display, not a sleep, paces.
  static constexpr double kFullFrame = 0.875;
  // Frames in a row whose swap waited before the display is taken to pace.
  static constexpr int kWaitsToFollow = 4;

  double start_, period_;
  std::int64_t frame_ = 0;
  int waitedInARow_ = 0;
};

}  // namespace qtree::engine::detail
