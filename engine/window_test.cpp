// The real window's wheel and middle button, driven through the X server as a user's mouse
// would drive them.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include "engine/run.hpp"

namespace qtree::engine {
namespace {

// Adds up what the ticks see of the wheel and the middle button.
class Mouse : public Game {
 public:
  std::int64_t up = 0, down = 0, middlePresses = 0;
  Error Update() override {
    const std::int64_t steps = WheelSteps();
    (steps > 0 ? up : down) += steps > 0 ? steps : -steps;
    if (IsKeyJustPressed(Key::MouseMiddle)) ++middlePresses;
    return std::nullopt;
  }
  void Draw(Image&) override {}
  void Layout(std::int64_t, std::int64_t, std::int64_t& w, std::int64_t& h) override {
    w = 64;
    h = 48;
  }
};

double seconds() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// xdotool's clicks of buttons 4 and 5 are a mouse wheel's notches up and down, as the X server
// gives them; button 2 is the middle one, pressed and let go between two ticks.
TEST(WindowInputTest, TheWheelsNotchesAndAMiddleClickReachTheTicks) {
  if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "needs an X display (run under xvfb-run)";
  if (access("/usr/bin/xdotool", X_OK) != 0) GTEST_SKIP() << "needs xdotool";
  const std::string title = "wheel test " + std::to_string(getpid());
  SetWindowTitle(title);
  const std::string pointer =
      "/usr/bin/xdotool search --sync --name '" + title + "' mousemove --window %1 20 20 ";
  // Each step, sent once, is waited for before the next, so the notches up and down do not
  // cancel out within one tick.
  const struct {
    const char* clicks;
    std::int64_t up, down, middlePresses;
  } steps[] = {
      {"click --repeat 3 --delay 1 4", 3, 0, 0},
      {"click 5", 3, 1, 0},
      {"click 2", 3, 1, 1},
  };
  Mouse game;
  std::size_t step = 0;
  bool sent = false, xdotoolFailed = false;
  RunOptions options;
  // A given clock: frames as fast as they come, unpaced.
  options.clock = seconds;
  const double deadline = seconds() + 20;
  options.afterFrame = [&](const FrameReport&) {
    if (game.up == steps[step].up && game.down == steps[step].down &&
        game.middlePresses == steps[step].middlePresses) {
      if (++step == std::size(steps)) return false;
      sent = false;
    }
    if (!sent) {
      sent = true;
      if (std::system((pointer + steps[step].clicks).c_str()) != 0) xdotoolFailed = true;
    }
    return !xdotoolFailed && seconds() < deadline;
  };
  ASSERT_EQ(RunGame(game, options), std::nullopt);
  ASSERT_FALSE(xdotoolFailed);
  EXPECT_EQ(step, std::size(steps))
      << "waiting for " << (step < std::size(steps) ? steps[step].clicks : "");
  EXPECT_EQ(game.up, 3);
  EXPECT_EQ(game.down, 1);
  EXPECT_EQ(game.middlePresses, 1);
  SetWindowTitle("");
}

}  // namespace
}  // namespace qtree::engine
