#include "engine/input.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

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

// What the window's presses and the keys down make of the ticks: each row is the presses of T
// since the last tick, whether T is down when the tick samples, and what the tick then sees.
TEST(InputTest, EveryPressIsOnePressOfItsOwn) {
  const struct {
    int presses;
    bool down, pressed, justPressed;
  } ticks[] = {
      {0, false, false, false},
      {1, false, true, true},  // a tap between two ticks still shows for one tick
      {0, false, false, false},
      {2, false, true, true},    // two taps between two ticks: the first now,
      {0, false, false, false},  // a tick up,
      {0, false, true, true},    // and the second
      {1, true, false, false},   // pressed again and held, right after a tick that saw it:
      {0, true, true, true},     // up for one tick, then a press of its own
      {0, true, true, false},    // held
      {1, true, false, false},   // let go and pressed again between two ticks
      {0, true, true, true},
      {0, false, false, false},
  };
  detail::KeyPresses presses;
  SetInputForTesting({});
  int row = 0;
  for (const auto& tick : ticks) {
    for (int i = 0; i < tick.presses; ++i) presses.Press(Key::T);
    SetInputForTesting({presses.Sample(tick.down ? Keys({Key::T}) : KeySet{}), 0, 0});
    EXPECT_EQ(IsKeyPressed(Key::T), tick.pressed) << "tick " << row;
    EXPECT_EQ(IsKeyJustPressed(Key::T), tick.justPressed) << "tick " << row;
    EXPECT_FALSE(IsKeyPressed(Key::D)) << "tick " << row;
    ++row;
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

// Ctrl+Y then Ctrl+S typed within one frame: Ctrl let go and pressed again between two ticks
// still reads as held, so both keys arrive with it.
TEST(InputTest, AModifierPressedSinceTheLastTickIsHeld) {
  detail::KeyPresses presses;
  SetInputForTesting({});
  presses.Press(Key::Control);
  presses.Press(Key::Y);
  SetInputForTesting({presses.Sample({}), 0, 0});
  EXPECT_TRUE(IsKeyPressed(Key::Control));
  EXPECT_TRUE(IsKeyJustPressed(Key::Y));
  presses.Press(Key::Control);
  presses.Press(Key::S);
  SetInputForTesting({presses.Sample({}), 0, 0});
  EXPECT_TRUE(IsKeyPressed(Key::Control));
  EXPECT_TRUE(IsKeyJustPressed(Key::S));
  SetInputForTesting({presses.Sample({}), 0, 0});
  EXPECT_FALSE(IsKeyPressed(Key::Control));
}

// A drag's last motion and its release between two ticks: the button shows held for one more
// tick, the one that sees the motion, and only then up. A release with no motion before it, or
// one after a tick that did not see the button held, changes nothing.
TEST(InputTest, AButtonLetGoAfterAMotionIsHeldForTheTickOfThatMotion) {
  const KeySet left = Keys({Key::MouseLeft});
  const struct {
    int presses;
    bool releasedAfterMotion, down, pressed;
  } ticks[] = {
      {1, false, true, true},    // pressed
      {0, false, true, true},    // held while moving
      {0, true, false, true},    // moved and let go within one frame: still held for the motion
      {0, false, false, false},  // then up
      {1, true, false, true},    // pressed, moved and let go within one frame: one tick held
      {0, false, false, false},
      {0, true, false, false},  // a release the last tick did not see held stays up
  };
  detail::KeyPresses presses;
  SetInputForTesting({});
  int row = 0;
  for (const auto& tick : ticks) {
    for (int i = 0; i < tick.presses; ++i) presses.Press(Key::MouseLeft);
    if (tick.releasedAfterMotion) presses.ReleaseAfterMotion(Key::MouseLeft);
    SetInputForTesting({presses.Sample(tick.down ? left : KeySet{}), 0, 0});
    EXPECT_EQ(IsKeyPressed(Key::MouseLeft), tick.pressed) << "tick " << row;
    ++row;
  }
}

// The keys and the button of zoom, pan and "go there" are keys as the others are: a tap between
// two ticks shows for one tick, a key held is just pressed only in its first tick, and each is
// a key of its own.
TEST(InputTest, EachNewKeyIsHeldAndJustPressedOnItsOwn) {
  const struct {
    int presses;
    bool down, pressed, justPressed;
  } ticks[] = {
      {0, false, false, false}, {1, false, true, true},  // a tap between two ticks
      {0, false, false, false}, {1, true, true, true},   // pressed and held
      {0, true, true, false},   {0, false, false, false},
  };
  for (const Key key : {Key::Plus, Key::Minus, Key::Space, Key::Home, Key::G, Key::MouseMiddle}) {
    const auto name = static_cast<int>(key);
    detail::KeyPresses presses;
    SetInputForTesting({});
    int row = 0;
    for (const auto& tick : ticks) {
      for (int i = 0; i < tick.presses; ++i) presses.Press(key);
      const KeySet held = presses.Sample(tick.down ? Keys({key}) : KeySet{});
      EXPECT_EQ(held.count(), tick.pressed ? 1U : 0U) << "key " << name << " tick " << row;
      SetInputForTesting({held, 0, 0});
      EXPECT_EQ(IsKeyPressed(key), tick.pressed) << "key " << name << " tick " << row;
      EXPECT_EQ(IsKeyJustPressed(key), tick.justPressed) << "key " << name << " tick " << row;
      ++row;
    }
  }
}

// A middle drag that ends within a frame of its last motion reaches that motion's tick, as a left
// drag does.
TEST(InputTest, TheMiddleButtonLetGoAfterAMotionIsHeldForTheTickOfThatMotion) {
  detail::KeyPresses presses;
  SetInputForTesting({});
  presses.Press(Key::MouseMiddle);
  SetInputForTesting({presses.Sample(Keys({Key::MouseMiddle})), 0, 0});
  EXPECT_TRUE(IsKeyJustPressed(Key::MouseMiddle));
  presses.ReleaseAfterMotion(Key::MouseMiddle);
  SetInputForTesting({presses.Sample({}), 0, 0});
  EXPECT_TRUE(IsKeyPressed(Key::MouseMiddle));
  EXPECT_FALSE(IsKeyPressed(Key::MouseLeft));
  SetInputForTesting({presses.Sample({}), 0, 0});
  EXPECT_FALSE(IsKeyPressed(Key::MouseMiddle));
}

// What the window's wheel reports between two samples make of a tick's steps: each row is the
// turns since the last sample and the whole steps the sample takes.
TEST(InputTest, WheelTurnsAddUpBetweenSamplesAndStartAgainAfterEach) {
  const double inf = std::numeric_limits<double>::infinity();
  const struct {
    std::vector<double> turns;
    std::int64_t steps;
  } samples[] = {
      {{}, 0},
      {{1}, 1},
      {{}, 0},  // taken: not again
      {{1, 1, 1}, 3},
      {{-1}, -1},
      {{1, -1, -1}, -1},
      {{0.5}, 0},  // half a step waits
      {{0.25}, 0},
      {{0.25}, 1},  // and adds up
      {{0.1, 0.1, 0.1, 0.1, 0.1, 0.1, 0.1, 0.1, 0.1, 0.1}, 1},
      {{-2.5}, -2},
      {{-0.5}, -1},
      {{std::nan(""), inf, -inf, 2}, 2},  // a broken report counts for nothing
      {{1e300}, 1'000'000},               // a spin beyond all reason is bounded
      {{}, 0},
  };
  detail::WheelTurns wheel;
  int row = 0;
  for (const auto& sample : samples) {
    for (const double turn : sample.turns) wheel.Turn(turn);
    EXPECT_EQ(wheel.Sample(), sample.steps) << "sample " << row;
    ++row;
  }
}

// A tick's steps are that tick's only: the next tick, with none, has none.
TEST(InputTest, WheelStepsAreTheTicksOwn) {
  const std::int64_t steps[] = {0, 2, 0, -3, -3, 0};
  for (const std::int64_t n : steps) {
    InputState tick;
    tick.wheel = n;
    SetInputForTesting(tick);
    EXPECT_EQ(WheelSteps(), n);
  }
  SetInputForTesting({Keys({Key::D}), 0, 0});
  EXPECT_EQ(WheelSteps(), 0);
}

// Drops wait, in order, until the game takes them, ticks or not; taking empties the queue.
TEST(InputTest, DroppedFilesWaitForTheGameInOrder) {
  EXPECT_TRUE(TakeDroppedFiles().empty());
  DropFiles({"a.txt", "b.txt"});
  SetInputForTesting({});
  DropFiles({"c.txt"});
  EXPECT_EQ(TakeDroppedFiles(), (std::vector<std::string>{"a.txt", "b.txt", "c.txt"}));
  EXPECT_TRUE(TakeDroppedFiles().empty());
}

}  // namespace
}  // namespace qtree::engine
