// The loop and the renderer on a hidden window, with a replaced clock.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "engine/run.hpp"

namespace qtree::engine {
namespace {

// Records the order of calls and draws a 2 x 2 checker of its four colours.
class Recorder : public Game {
 public:
  std::vector<char> calls;  // 'L'ayout, 'U'pdate, 'D'raw
  std::int64_t width = 8, height = 6;
  Image tiles;

  Recorder() {
    std::vector<std::uint8_t> rgba = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 0, 0, 0, 0};
    tiles = Image::FromRGBA(2, 2, std::move(rgba));
  }
  Error Update() override {
    calls.push_back('U');
    return std::nullopt;
  }
  void Draw(Image& screen) override {
    calls.push_back('D');
    DrawImageOptions op;
    op.geoM.Translate(3, 2);
    screen.DrawImage(tiles, op);
  }
  void Layout(std::int64_t, std::int64_t, std::int64_t& w, std::int64_t& h) override {
    calls.push_back('L');
    w = width;
    h = height;
  }
};

RunOptions framesOf(std::vector<double> times, std::vector<FrameReport>& reports,
                    std::vector<Pixels>* pixels = nullptr) {
  auto frameTimes = std::make_shared<std::vector<double>>(std::move(times));
  auto next = std::make_shared<std::size_t>(0);
  RunOptions options;
  options.hidden = true;
  // One clock reading per frame.
  options.clock = [frameTimes, next] {
    return (*frameTimes)[std::min(*next, frameTimes->size() - 1)];
  };
  options.input = [](std::int64_t) { return InputState{}; };
  options.afterFrame = [frameTimes, next, &reports, pixels](const FrameReport& report) {
    reports.push_back(report);
    if (pixels != nullptr) pixels->push_back(report.readScreen());
    ++*next;
    return *next < frameTimes->size();
  };
  return options;
}

TEST(RunGameTest, TicksFollowTheClockWithOneBeforeTheFirstFrame) {
  Recorder game;
  std::vector<FrameReport> reports;
  // One clock reading per frame (the first is also the start): frames at 0,
  // 0, 1/60 s, 1/60 s, 3.5/60 s and after a 10 s stall.
  const double t = 1.0 / kTicksPerSecond;
  ASSERT_EQ(RunGame(game, framesOf({0, 0, t, t, 3.5 * t, 10}, reports)), std::nullopt);
  const std::string calls(game.calls.begin(), game.calls.end());
  // 1, 0, 1, 0 and 2 ticks, then a capped catch-up.
  EXPECT_EQ(calls, "LUDLDLUDLDLUUDLUUUUUD");
  ASSERT_EQ(reports.size(), 6u);
  EXPECT_EQ(reports.back().ticksSoFar, 4 + kMaxTicksPerFrame);
}

TEST(RunGameTest, DrawsOnAFreshlyClearedScreenOfTheLayoutSize) {
  Recorder game;
  std::vector<FrameReport> reports;
  std::vector<Pixels> pixels;
  auto options = framesOf({0, 1}, reports, &pixels);
  ASSERT_EQ(RunGame(game, options), std::nullopt);
  ASSERT_EQ(pixels.size(), 2u);
  for (const Pixels& p : pixels) {
    ASSERT_EQ(p.width, 8);
    ASSERT_EQ(p.height, 6);
    EXPECT_EQ(p.At(3, 2), (Color{255, 0, 0, 255}));
    EXPECT_EQ(p.At(4, 2), (Color{0, 255, 0, 255}));
    EXPECT_EQ(p.At(3, 3), (Color{0, 0, 255, 255}));
    EXPECT_EQ(p.At(4, 3), (Color{0, 0, 0, 0}));  // transparent texel: the clear shows
    EXPECT_EQ(p.At(2, 2), (Color{0, 0, 0, 0}));
    EXPECT_EQ(p.At(5, 2), (Color{0, 0, 0, 0}));
    EXPECT_EQ(p.At(3, 4), (Color{0, 0, 0, 0}));
  }
  EXPECT_EQ(reports[0].drawCalls, 1);
}

TEST(RunGameTest, ScreenFollowsLayoutFromFrameToFrame) {
  Recorder game;
  std::vector<FrameReport> reports;
  std::vector<Pixels> pixels;
  auto options = framesOf({0, 1, 2}, reports, &pixels);
  auto afterFrame = options.afterFrame;
  options.afterFrame = [&](const FrameReport& r) {
    game.width = r.frame == 0 ? 20 : 5;  // grows, then shrinks below the first size
    game.height = r.frame == 0 ? 10 : 3;
    return afterFrame(r);
  };
  ASSERT_EQ(RunGame(game, options), std::nullopt);
  ASSERT_EQ(pixels.size(), 3u);
  EXPECT_EQ(pixels[1].width, 20);
  EXPECT_EQ(pixels[1].height, 10);
  EXPECT_EQ(pixels[1].At(3, 2), (Color{255, 0, 0, 255}));
  EXPECT_EQ(pixels[2].width, 5);
  EXPECT_EQ(pixels[2].height, 3);
  EXPECT_EQ(pixels[2].At(3, 2), (Color{255, 0, 0, 255}));
  EXPECT_EQ(pixels[2].At(4, 2), (Color{0, 255, 0, 255}));
}

// The frame log's columns on a clock that starts far from zero: when each
// frame began, counted from the start, and how long the frame itself took.
TEST(RunGameTest, FrameLogGivesEachFramesStartAndOwnWorkTime) {
  const std::string path = ::testing::TempDir() + "run_test_frames.txt";
  std::remove(path.c_str());
  ASSERT_EQ(setenv("QUADTREE_FRAME_LOG", path.c_str(), 1), 0);
  Recorder game;
  std::vector<FrameReport> reports;
  const Error err = RunGame(game, framesOf({100, 100.004, 100.02}, reports));
  unsetenv("QUADTREE_FRAME_LOG");
  ASSERT_EQ(err, std::nullopt);
  std::stringstream text;
  text << std::ifstream(path).rdbuf();
  std::remove(path.c_str());
  // The third frame ends the run in afterFrame, before its line.
  EXPECT_EQ(text.str(),
            "frame began_s ticks busy_ms\n"
            "0 0.000000 1 4.000\n"
            "1 0.004000 0 16.000\n");
}

// A replaced input scripts the wheel and the middle button as it does the keys: each tick sees
// its own steps, and none when the script gives none.
TEST(RunGameTest, ScriptedWheelStepsAndMiddleButtonReachEachTick) {
  class Wheel : public Recorder {
   public:
    std::vector<std::int64_t> steps;
    std::vector<bool> middle;
    Error Update() override {
      steps.push_back(WheelSteps());
      middle.push_back(IsKeyJustPressed(Key::MouseMiddle));
      return std::nullopt;
    }
  } game;
  std::vector<FrameReport> reports;
  const double t = 1.0 / kTicksPerSecond;
  RunOptions options = framesOf({0, t, 2 * t, 5 * t}, reports);
  options.input = [](std::int64_t tick) {
    InputState state;
    const std::int64_t script[] = {3, 0, -1, 2, 0, -4};
    state.wheel = script[tick % 6];
    if (tick == 2) state.held = Keys({Key::MouseMiddle});
    return state;
  };
  ASSERT_EQ(RunGame(game, options), std::nullopt);
  EXPECT_EQ(game.steps, (std::vector<std::int64_t>{3, 0, -1, 2, 0, -4}));
  EXPECT_EQ(game.middle, (std::vector<bool>{false, false, true, false, false, false}));
}

// A game that closes itself (once work a close waited for is done) ends the run after that
// frame, without an error.
TEST(RunGameTest, AGameThatClosesItselfEndsTheRun) {
  class Closing : public Recorder {
   public:
    bool CloseNow() override { return ticks >= 3; }
    Error Update() override {
      ++ticks;
      return Recorder::Update();
    }
    int ticks = 0;
  } closing;
  std::vector<FrameReport> reports;
  std::vector<double> times;
  for (int i = 0; i < 40; ++i) times.push_back(i / 60.0);
  EXPECT_EQ(RunGame(closing, framesOf(times, reports)), std::nullopt);
  EXPECT_EQ(closing.ticks, 3);
  EXPECT_LT(reports.size(), times.size());
}

TEST(RunGameTest, UpdateErrorAndEmptyLayoutEndTheRunWithAnError) {
  class Failing : public Recorder {
    Error Update() override { return std::string("boom"); }
  } failing;
  RunOptions hidden;
  hidden.hidden = true;
  EXPECT_EQ(RunGame(failing, hidden), std::optional<std::string>("boom"));

  Recorder empty;
  empty.width = 0;
  auto err = RunGame(empty, hidden);
  ASSERT_TRUE(err.has_value());
  EXPECT_NE(err->find("0 x 6"), std::string::npos) << *err;
}

}  // namespace
}  // namespace qtree::engine
