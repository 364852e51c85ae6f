#include "engine/input.hpp"

#include <gtest/gtest.h>

#include "engine/input_state.hpp"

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

TEST(InputTest, ForgottenCursorIsAskedOnceAndOnlyWhenWanted) {
  int asked = 0;
  detail::SetCursorQuery([&asked](std::int64_t& x, std::int64_t& y) {
    ++asked;
    x = 40;
    y = -2;
  });
  SetInputForTesting({{}, 1, 2});
  detail::ForgetCursor();
  EXPECT_EQ(asked, 0);
  std::int64_t x = 0, y = 0;
  for (int i = 0; i < 2; ++i) {
    CursorPosition(x, y);
    EXPECT_EQ(x, 40);
    EXPECT_EQ(y, -2);
  }
  EXPECT_EQ(asked, 1);
  // A cursor set again is the loop's, not asked.
  detail::ForgetCursor();
  detail::SetCursor(5, 6);
  CursorPosition(x, y);
  EXPECT_EQ(x, 5);
  EXPECT_EQ(y, 6);
  EXPECT_EQ(asked, 1);
  detail::SetCursorQuery({});
}

}  // namespace
}  // namespace qtree::engine
