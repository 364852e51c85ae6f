#include "engine/pacer.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace qtree::engine::detail {
namespace {

constexpr double kPeriod = 0.01;  // in these tests; 100 frames a second

// Frames given as when they began, began their swap and ended, in periods
// after the start, and the deadline (in periods) each is due to be followed at.
struct Frame {
  double began, swapped, ended;
};
struct PaceCase {
  const char* name;
  std::vector<Frame> frames;
  std::vector<double> next;
};

class FramePacerTest : public ::testing::TestWithParam<PaceCase> {};

TEST_P(FramePacerTest, Deadlines) {
  const PaceCase& c = GetParam();
  FramePacer pacer(5.0, kPeriod);
  ASSERT_EQ(c.frames.size(), c.next.size());
  for (std::size_t i = 0; i < c.frames.size(); ++i) {
    const Frame& f = c.frames[i];
    EXPECT_NEAR(
        pacer.Next(5.0 + f.began * kPeriod, 5.0 + f.swapped * kPeriod, 5.0 + f.ended * kPeriod),
        5.0 + c.next[i] * kPeriod, 1e-9)
        << "frame " << i;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FramePacerTest,
    ::testing::Values(
        // Each sleep overshoots, the next deadline stays on the grid.
        PaceCase{"OvershootDoesNotAddUp",
                 {{0, 0.1, 0.2}, {1.3, 1.4, 1.5}, {2.05, 2.1, 2.25}, {3.4, 3.5, 3.6}},
                 {1, 2, 3, 4}},
        // Frame 1 wakes late and ends after frame 2 was due: frame 2 is due
        // already (no wait), and frame 3 is due on the grid again.
        PaceCase{"LateFrameIsFollowedAtOnceThenTheGridHolds",
                 {{0, 0.1, 0.2}, {1.9, 2.0, 2.3}, {2.3, 2.4, 2.5}},
                 {1, 2, 3}},
        // Frame 1 ends three periods late: the missed deadlines are skipped,
        // not run through one after another.
        PaceCase{"LongStallSkipsMissedDeadlines",
                 {{0, 0.1, 0.2}, {1.1, 4.5, 4.6}, {4.6, 4.7, 4.8}, {5.1, 5.2, 5.3}},
                 {1, 4, 5, 6}},
        // A slow frame whose swap was quick (a busy machine) still waits for
        // the deadline: its tick is not due before.
        PaceCase{"SlowWorkWaitsForTheDeadline", {{0, 0.1, 0.2}, {1.0, 1.9, 1.95}}, {1, 2}},
        // Frames whose swap waits for a refresh a little faster than the
        // grid: once four in a row have waited, each is followed at once; a
        // quick frame after them waits for the next deadline after now, not
        // for one the display's frames counted ahead.
        PaceCase{"DisplayPacedFramesAreFollowed",
                 {{0, 0.1, 0.95},
                  {1, 1.1, 1.95},
                  {2, 2.1, 2.95},
                  {3, 3.1, 3.95},
                  {3.95, 4.05, 4.9},
                  {4.9, 5.0, 5.85},
                  {5.85, 5.9, 5.95}},
                 {1, 2, 3, 3.95, 4.9, 5.85, 6}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace qtree::engine::detail
