#include "engine/damage.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace qtree::engine::detail {
namespace {

// A frame of 64 x 48 pixels: solid 8 x 8 squares at the given places.
void frame(Target& target, const std::vector<Rect>& squares, std::int64_t width = 64) {
  target.Reset(width, 48);
  for (const Rect& r : squares) target.AddSolidRect(r, {255, 0, 0, 255});
}

TEST(DamageHistoryTest, ChangedCellsSinceAFrameThatIsKnown) {
  DamageHistory history;
  Target target;
  std::vector<Rect> rects;
  frame(target, {{0, 0, 8, 8}, {40, 20, 48, 28}});
  history.Measure(target);
  EXPECT_FALSE(history.ChangedSince(1, rects)) << "nothing presented yet";
  history.Presented();

  frame(target, {{0, 0, 8, 8}, {40, 20, 48, 28}});
  history.Measure(target);
  ASSERT_TRUE(history.ChangedSince(1, rects));
  EXPECT_TRUE(rects.empty()) << "the same frame again";
  history.Presented();

  // The second square moves one cell down: its old and new cells changed,
  // one column of two cells (a partial last row is cut at the screen's edge).
  frame(target, {{0, 0, 8, 8}, {40, 36, 48, 44}});
  history.Measure(target);
  ASSERT_TRUE(history.ChangedSince(1, rects));
  EXPECT_EQ(rects, (std::vector<Rect>{{32, 16, 48, 48}}));
  ASSERT_TRUE(history.ChangedSince(2, rects));
  EXPECT_EQ(rects, (std::vector<Rect>{{32, 16, 48, 48}}));
  EXPECT_FALSE(history.ChangedSince(3, rects)) << "older than any frame presented";
  EXPECT_FALSE(history.ChangedSince(0, rects)) << "age unknown";
  history.Presented();

  // A square drawn under the first one changes its cell even though the top
  // one hides it: the order and every triangle count.
  target.Reset(64, 48);
  target.AddSolidRect({0, 0, 4, 4}, {0, 255, 0, 255});
  target.AddSolidRect({0, 0, 8, 8}, {255, 0, 0, 255});
  target.AddSolidRect({40, 36, 48, 44}, {255, 0, 0, 255});
  history.Measure(target);
  ASSERT_TRUE(history.ChangedSince(1, rects));
  EXPECT_EQ(rects, (std::vector<Rect>{{0, 0, 16, 16}}));
  history.Presented();

  frame(target, {}, 80);
  history.Measure(target);
  EXPECT_FALSE(history.ChangedSince(1, rects)) << "a screen of another size";
  history.Forget();
  history.Presented();
  frame(target, {}, 80);
  history.Measure(target);
  EXPECT_TRUE(history.ChangedSince(1, rects));
  EXPECT_FALSE(history.ChangedSince(2, rects)) << "forgotten";
}

TEST(DamageHistoryTest, ScatteredChangesMergeIntoFewRectangles) {
  DamageHistory history;
  Target target;
  std::vector<Rect> rects;
  frame(target, {});
  history.Measure(target);
  history.Presented();

  // Two columns of cells stacked over three rows merge into two rectangles.
  frame(target, {{0, 0, 4, 40}, {40, 0, 44, 40}});
  history.Measure(target);
  ASSERT_TRUE(history.ChangedSince(1, rects));
  EXPECT_EQ(rects, (std::vector<Rect>{{0, 0, 16, 48}, {32, 0, 48, 48}}));

  // More pieces than kMaxRects become their bounding box: a checkerboard
  // of cells on a wider screen.
  std::vector<Rect> dots;
  for (std::int64_t c = 0; c < 10; ++c) {
    for (std::int64_t r = (c % 2); r < 3; r += 2)
      dots.push_back({c * 16, r * 16, c * 16 + 1, r * 16 + 1});
  }
  ASSERT_GT(dots.size(), DamageHistory::kMaxRects);
  frame(target, {}, 160);
  history.Measure(target);
  history.Presented();
  frame(target, dots, 160);
  history.Measure(target);
  ASSERT_TRUE(history.ChangedSince(1, rects));
  EXPECT_EQ(rects, (std::vector<Rect>{{0, 0, 160, 48}}));
}

}  // namespace
// What is sent to the screen goes as one rectangle around every changed one.
TEST(BoundAllTest, OneRectangleAroundThemAll) {
  const struct {
    std::vector<Rect> rects, bound;
  } cases[] = {
      {{}, {}},
      {{{3, 4, 5, 6}}, {{3, 4, 5, 6}}},
      {{{0, 0, 16, 16}, {32, 48, 64, 64}}, {{0, 0, 64, 64}}},
      {{{32, 0, 48, 16}, {0, 32, 16, 48}, {16, 16, 32, 32}}, {{0, 0, 48, 48}}},
  };
  for (const auto& c : cases) {
    std::vector<Rect> rects = c.rects;
    BoundAll(rects);
    EXPECT_EQ(rects, c.bound);
  }
}

}  // namespace qtree::engine::detail
