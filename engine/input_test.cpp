#include "engine/input.hpp"

#include <gtest/gtest.h>

namespace qtree::engine {
namespace {

TEST(InputTest, JustPressedOnlyInTheFirstTickOfAPress) {
  const KeySet d = Keys({Key::D});
  const struct {
    KeySet held;
    bool pressed, justPressed;
  } ticks[] = {
      {{}, false, false}, {d, true, true},    {d, true, false},
      {d, true, false},   {{}, false, false}, {d, true, true},
  };
  SetInputForTesting({});
  for (const auto& tick : ticks) {
    SetInputForTesting({tick.held, 0, 0});
    EXPECT_EQ(IsKeyPressed(Key::D), tick.pressed);
    EXPECT_EQ(IsKeyJustPressed(Key::D), tick.justPressed);
    EXPECT_FALSE(IsKeyPressed(Key::ArrowUp));
  }
}

TEST(InputTest, CursorIsTheTicksCursor) {
  SetInputForTesting({{}, -3, 7});
  std::int64_t x = 0, y = 0;
  CursorPosition(x, y);
  EXPECT_EQ(x, -3);
  EXPECT_EQ(y, 7);
}

}  // namespace
}  // namespace qtree::engine
