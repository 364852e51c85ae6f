/*
 * Checks the camera against scripted character tiles, with no window or game loop. One walk is
 * replayed per mode, and two plain tests cover Init and a mode switched between ticks. The tests
 * write to the shared Global, so the fixture saves it before each test and puts it back
 * afterwards, which keeps them independent of their order.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "camera/camera.hpp"
#include "configuration/configuration.hpp"

namespace qtree::camera {
namespace {

using configuration::Global;

struct Tile {
  std::int64_t x, y;
  friend bool operator==(const Tile&, const Tile&) = default;
};

// The character's tile, tick by tick, as it walks three tiles right from
// (20, 15): the position changes only in the tick a move completes.
const std::vector<Tile> kThreeTileWalk = {
    {20, 15}, {20, 15}, {20, 15}, {21, 15}, {21, 15}, {21, 15},
    {22, 15}, {22, 15}, {22, 15}, {23, 15}, {23, 15},
};

class CameraTest : public ::testing::Test {
 protected:
  void SetUp() override { saved_ = Global; }
  void TearDown() override { Global = saved_; }
  configuration::Configuration saved_;
};

struct ModeCase {
  std::int64_t mode;
  bool follows;
};

class CameraModeTest : public CameraTest, public ::testing::WithParamInterface<ModeCase> {};

TEST_P(CameraModeTest, ThreeTileWalk) {
  Global.CameraMode = GetParam().mode;
  Camera camera;
  camera.Init(20, 15);
  ASSERT_EQ((Tile{camera.X, camera.Y}), (Tile{20, 15}));
  for (std::size_t tick = 0; tick < kThreeTileWalk.size(); ++tick) {
    const Tile character = kThreeTileWalk[tick];
    camera.Update(character.x, character.y);
    // A camera that does not follow must still report (20, 15) at the last tick, when the
    // character stands on (23, 15).
    const Tile expected = GetParam().follows ? character : Tile{20, 15};
    EXPECT_EQ((Tile{camera.X, camera.Y}), expected) << "tick " << tick;
  }
}

// Modes 2 and -1 reach the default branch of Update, one from each side of the known values.
INSTANTIATE_TEST_SUITE_P(Modes, CameraModeTest,
                         ::testing::Values(ModeCase{0, false}, ModeCase{1, true},
                                           ModeCase{2, false}, ModeCase{-1, false}),
                         [](const auto& info) {
                           // Test names may not contain a minus sign, so mode -1 becomes
                           // ModeMinus1.
                           const std::int64_t m = info.param.mode;
                           return "Mode" +
                                  (m < 0 ? "Minus" + std::to_string(-m) : std::to_string(m));
                         });

TEST_F(CameraTest, InitTakesTheCharactersTileWhateverTheMode) {
  Global.CameraMode = 0;
  // Starts away from both (0, 0) and the target, so a field that Init left alone would show.
  Camera camera{7, 9};
  camera.Init(-3, 4);
  EXPECT_EQ((Tile{camera.X, camera.Y}), (Tile{-3, 4}));
}

TEST_F(CameraTest, ModeIsReadAtEveryUpdate) {
  Camera camera;
  camera.Init(0, 0);
  Global.CameraMode = 1;
  camera.Update(1, 0);
  EXPECT_EQ((Tile{camera.X, camera.Y}), (Tile{1, 0}));
  Global.CameraMode = 0;
  // Leaving mode 1 holds the tile last followed, (1, 0), and does not return to the start tile.
  camera.Update(2, 0);
  EXPECT_EQ((Tile{camera.X, camera.Y}), (Tile{1, 0}));
  Global.CameraMode = 1;
  // Following again takes the present tile in one go: from (1, 0) straight to (3, -1), with no
  // steps between.
  camera.Update(3, -1);
  EXPECT_EQ((Tile{camera.X, camera.Y}), (Tile{3, -1}));
}

}  // namespace
}  // namespace qtree::camera
