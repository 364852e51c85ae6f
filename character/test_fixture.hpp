// The settings of the worked walking example (16-pixel tiles, four slide
// steps of five ticks each), set for each test and restored after it along
// with the keys.
#pragma once

#include <gtest/gtest.h>

#include "configuration/configuration.hpp"
#include "engine/input.hpp"

namespace qtree::character {

class WalkingSettings : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = configuration::Global;
    configuration::Global.TileSize = 16;
    configuration::Global.NumCharacterAnimImages = 4;
    configuration::Global.NumFramePerCharacterAnimImage = 5;
  }
  void TearDown() override {
    configuration::Global = saved_;
    engine::SetInputForTesting({});
  }

 private:
  configuration::Configuration saved_;
};

}  // namespace qtree::character
