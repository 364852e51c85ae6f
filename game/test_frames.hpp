// For the game's window tests: runs a game on a hidden window for one tick a frame, the keys of
// each tick given in turn and the mouse off the screen, and gives back every frame's pixels. A
// run that cannot open its window fails the test and gives fewer frames than ticks.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "engine/run.hpp"

namespace qtree::game {

inline std::vector<engine::Pixels> RunFrames(engine::Game& game,
                                             std::vector<engine::KeySet> keys) {
  std::vector<engine::Pixels> out;
  auto frame = std::make_shared<std::int64_t>(0);
  engine::RunOptions options;
  options.hidden = true;
  options.clock = [frame] { return static_cast<double>(*frame) / engine::kTicksPerSecond; };
  options.input = [keys](std::int64_t tick) {
    return engine::InputState{
        keys[std::min<std::size_t>(static_cast<std::size_t>(tick), keys.size() - 1)], -100, -100};
  };
  options.afterFrame = [&, frame](const engine::FrameReport& report) {
    out.push_back(report.readScreen());
    return static_cast<std::size_t>(++*frame) < keys.size();
  };
  EXPECT_EQ(engine::RunGame(game, options), std::nullopt);
  return out;
}

}  // namespace qtree::game
