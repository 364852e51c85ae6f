// The whole game on the real renderer, hidden, with scripted keys.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "assets/assets.hpp"
#include "configuration/configuration.hpp"
#include "game/game.hpp"
#include "game/test_settings.hpp"

namespace qtree::game {
namespace {

using configuration::Global;
using engine::Key;
using engine::Keys;

struct Frame {
  std::int64_t ticks = 0, drawCalls = 0;
  engine::Pixels pixels;
};

// Runs `frames` frames of one tick each; keys(tick) gives each tick's keys.
std::vector<Frame> run(Game& game, std::int64_t frames,
                       std::function<engine::KeySet(std::int64_t)> keys) {
  std::vector<Frame> out;
  auto frame = std::make_shared<std::int64_t>(0);
  engine::RunOptions options;
  options.hidden = true;
  options.clock = [frame] { return static_cast<double>(*frame) / engine::kTicksPerSecond; };
  options.input = [keys](std::int64_t tick) { return engine::InputState{keys(tick), 0, 0}; };
  options.afterFrame = [&, frame, frames](const engine::FrameReport& report) {
    out.push_back({report.ticksSoFar, report.drawCalls, report.readScreen()});
    return ++*frame < frames;
  };
  EXPECT_EQ(engine::RunGame(game, options), std::nullopt);
  return out;
}

class GameGlTest : public ::testing::Test {
 protected:
  void SetUp() override {
    assets::Load();
    UseGridSettings(5, 3);
  }
};

TEST_F(GameGlTest, DebugKeySwitchesTheLogicalScreenAtTheNextFrame) {
  Game game;
  game.Init();
  // D is pressed in tick 2 and held; pressed again in tick 6.
  auto frames = run(game, 9, [](std::int64_t t) {
    return (t >= 2 && t <= 4) || t == 6 ? Keys({Key::D}) : engine::KeySet{};
  });
  ASSERT_EQ(frames.size(), 9u);
  const std::int64_t widths[] = {80, 80, 80, 160, 160, 160, 160, 80, 80};
  const std::int64_t heights[] = {48, 48, 48, 64, 64, 64, 64, 48, 48};
  for (std::size_t i = 0; i < frames.size(); ++i) {
    EXPECT_EQ(frames[i].ticks, static_cast<std::int64_t>(i) + 1);
    EXPECT_EQ(frames[i].pixels.width, widths[i]) << "frame " << i;
    EXPECT_EQ(frames[i].pixels.height, heights[i]) << "frame " << i;
  }
}

TEST_F(GameGlTest, FrameDrawsTheFloorThenTheCharacterInAHandfulOfDrawCalls) {
  Global.NumTileX = 64;
  Global.NumTileY = 48;
  configuration::setComputedFields();
  Game game;
  game.Init();
  auto frames = run(game, 2, [](std::int64_t) { return engine::KeySet{}; });
  ASSERT_EQ(frames.size(), 2u);
  // One run of floor tiles and one for the character: two draw calls.
  EXPECT_EQ(frames[1].drawCalls, 2);
  const engine::Pixels& p = frames[1].pixels;
  // Camera at (0, 0) on the centre view cell (32, 24): floor (x - 32, y - 24).
  // Cell (0, 0) shows floor (-32, -24), an even sum: grass, tile 0.
  for (std::int64_t y = 0; y < 16; ++y) {
    for (std::int64_t x = 0; x < 16; ++x) {
      ASSERT_EQ(p.At(x, y), assets::FloorImage.At(x, y)) << x << "," << y;
      ASSERT_EQ(p.At(16 + x, y), assets::FloorImage.At(16 + x, y)) << x << "," << y;  // sand
    }
  }
  // The character stands on the centre cell, lifted by 6 pixels: its idle
  // front cell is (16, 0)-(32, 16) of the sheet, opaque pixels drawn exactly.
  for (std::int64_t y = 0; y < 16; ++y) {
    for (std::int64_t x = 0; x < 16; ++x) {
      const engine::Color sprite = assets::CharacterImage.At(16 + x, y);
      if (sprite.a == 255) {
        ASSERT_EQ(p.At(32 * 16 + x, 24 * 16 - 6 + y), sprite) << x << "," << y;
      }
    }
  }
}

// A file dropped on the window, handed in as the window's drop callback hands it, is read
// beside the loop from the next tick on: the frame of that tick still shows the old floor, and
// the first frame whose tick finds the read ended shows the dropped one.
TEST_F(GameGlTest, ADroppedFileIsTheFloorOfTheFrameAfterItsRead) {
  const std::string first = ::testing::TempDir() + "game_gl_first.txt";
  const std::string dropped = ::testing::TempDir() + "game_gl_dropped.txt";
  std::string grass, water;
  for (int y = 0; y < 9; ++y) {
    grass += "000000000\n";
    water += "333333333\n";
  }
  std::ofstream(first) << grass;
  std::ofstream(dropped) << water;
  Global.FloorKind = 1;
  Global.FloorFile = first;
  Game game;
  game.Init(floor::Diagnostics::Skip);
  std::vector<engine::Pixels> frames;
  std::int64_t frame = 0;
  engine::RunOptions options;
  options.hidden = true;
  options.clock = [&frame] { return static_cast<double>(frame) / engine::kTicksPerSecond; };
  options.input = [](std::int64_t) { return engine::InputState{}; };
  bool readEnded = false;
  options.afterFrame = [&](const engine::FrameReport& report) {
    frames.push_back(report.readScreen());
    if (frame == 2) engine::DropFiles({dropped});
    if (frame == 3) {
      // The read began in this frame's tick; the next tick takes it once it has ended.
      EXPECT_TRUE(game.watch.Reading());
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
      while (!(readEnded = game.watch.ReadEnded()) && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::yield();
      }
    }
    return ++frame < 6;
  };
  ASSERT_EQ(engine::RunGame(game, options), std::nullopt);
  ASSERT_EQ(frames.size(), 6u);
  EXPECT_TRUE(readEnded);
  // View cell (0, 0), away from the character and the notice at the bottom.
  const auto cellIs = [](const engine::Pixels& p, int value) {
    for (std::int64_t y = 0; y < 16; ++y) {
      for (std::int64_t x = 0; x < 16; ++x) {
        if (p.At(x, y) != assets::FloorImage.At(value * 16 + x, y)) return false;
      }
    }
    return true;
  };
  EXPECT_TRUE(cellIs(frames[2], 0));
  EXPECT_TRUE(cellIs(frames[3], 0));
  EXPECT_TRUE(cellIs(frames[4], 3));
  EXPECT_EQ(Global.FloorFile, dropped);
  std::remove(first.c_str());
  std::remove(dropped.c_str());
}

}  // namespace
}  // namespace qtree::game
