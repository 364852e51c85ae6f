// Character and camera together over long scripted walks, the way the Game's
// tick drives them, with every heap allocation in the process counted.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>

#include "camera/camera.hpp"
#include "character/character.hpp"
#include "character/test_fixture.hpp"
#include "configuration/configuration.hpp"
#include "engine/input.hpp"
#include "tests/support/allocation_counter.hpp"

namespace qtree {
namespace {

using configuration::Global;
using engine::Key;
using engine::Keys;
using engine::KeySet;

// A small floor: '.' can be stood on, '#' cannot; everything outside the map
// is blocked too, as the edges of a static view window would be.
constexpr int kMapWidth = 9, kMapHeight = 6;
constexpr std::array<const char*, kMapHeight> kMap = {
    ".........",  //
    ".##...#..",  //
    "...#.....",  //
    "....S...#",  //
    ".#.......",  //
    "......##.",
};

bool Walkable(std::int64_t x, std::int64_t y) {
  return x >= 0 && y >= 0 && x < kMapWidth && y < kMapHeight && kMap[y][x] != '#';
}

std::array<bool, 4> BlockingAround(std::int64_t x, std::int64_t y) {
  return {!Walkable(x, y - 1), !Walkable(x + 1, y), !Walkable(x, y + 1), !Walkable(x - 1, y)};
}

using WalkTest = character::WalkingSettings;

// One tick in the Game's order: flags from the positions the previous tick
// left, then the character, then the camera with the character's new tile.
void Tick(character::Character& c, camera::Camera& cam, KeySet held) {
  engine::SetInputForTesting(engine::InputState{held, 0, 0});
  c.Update(BlockingAround(c.X, c.Y));
  cam.Update(c.X, c.Y);
}

TEST_F(WalkTest, FollowingCameraMovesInTheTickTheMoveCompletes) {
  Global.CameraMode = 1;
  character::Character c;
  c.Init(2 * 4, 2 * 3);  // (4, 3), the map's S
  camera::Camera cam;
  cam.Init(c.X, c.Y);
  // Three moves right take 3 x 21 ticks; completions at ticks 20, 41, 62.
  for (int tick = 0; tick < 63; ++tick) {
    Tick(c, cam, Keys({Key::ArrowRight}));
    const std::int64_t expectedX = 4 + (tick + 1) / 21;
    ASSERT_EQ(c.X, expectedX) << "tick " << tick;
    ASSERT_EQ(cam.X, expectedX) << "tick " << tick;
    ASSERT_EQ(cam.Y, 3);
  }
  EXPECT_FALSE(c.moving);
  // (8, 3) is blocked: the character faces it and stays, and so does the camera.
  for (int tick = 0; tick < 40; ++tick) Tick(c, cam, Keys({Key::ArrowRight}));
  EXPECT_FALSE(c.moving);
  EXPECT_EQ(c.X, 7);
  EXPECT_EQ(cam.X, 7);
}

struct WalkCase {
  std::int64_t cameraMode;
  std::int64_t numFramePerImage;
};

class ScriptedWalkTest : public WalkTest, public ::testing::WithParamInterface<WalkCase> {};

// A long pseudo-random walk: the character never stands on a blocked cell,
// the camera is where its mode says, and no tick allocates.
TEST_P(ScriptedWalkTest, StaysOnFloorAndAllocatesNothing) {
  Global.CameraMode = GetParam().cameraMode;
  Global.NumFramePerCharacterAnimImage = GetParam().numFramePerImage;
  character::Character c;
  c.Init(8, 6);
  camera::Camera cam;
  cam.Init(c.X, c.Y);
  const std::int64_t startX = c.X, startY = c.Y;
  const std::array<KeySet, 7> scripts = {Keys({Key::ArrowRight}),
                                         Keys({Key::ArrowLeft}),
                                         Keys({Key::ArrowUp}),
                                         Keys({Key::ArrowDown}),
                                         KeySet{},
                                         Keys({Key::ArrowUp, Key::ArrowLeft}),
                                         Keys({Key::ArrowDown, Key::ArrowRight})};

  std::uint32_t seed = 12345;
  std::int64_t moves = 0, visitedRight = 0;
  bool offFloor = false, cameraWrong = false;
  const std::int64_t before = AllocationCount();
  KeySet held;
  for (int tick = 0; tick < 200000; ++tick) {
    if (tick % 37 == 0) {
      seed = seed * 1664525u + 1013904223u;
      held = scripts[(seed >> 16) % scripts.size()];
    }
    const std::int64_t oldX = c.X, oldY = c.Y;
    Tick(c, cam, held);
    if (c.X != oldX || c.Y != oldY) ++moves;
    if (c.X > startX) ++visitedRight;
    offFloor = offFloor || !Walkable(c.X, c.Y);
    const bool follows = GetParam().cameraMode == 1;
    cameraWrong =
        cameraWrong || cam.X != (follows ? c.X : startX) || cam.Y != (follows ? c.Y : startY);
  }
  const std::int64_t allocations = AllocationCount() - before;
  EXPECT_EQ(allocations, 0);
  EXPECT_FALSE(offFloor);
  EXPECT_FALSE(cameraWrong);
  // The script really walks: many moves, in more than one direction.
  EXPECT_GT(moves, 1000);
  EXPECT_GT(visitedRight, 0);
}

INSTANTIATE_TEST_SUITE_P(Modes, ScriptedWalkTest,
                         ::testing::Values(WalkCase{0, 5}, WalkCase{1, 5}, WalkCase{1, 0},
                                           WalkCase{2, 1}));

// The counter sees allocations at all, so a zero above means something.
TEST(AllocationCounter, CountsNew) {
  static std::int64_t* volatile sink = nullptr;
  const std::int64_t before = AllocationCount();
  sink = new std::int64_t(7);
  const std::int64_t counted = AllocationCount() - before;
  delete sink;
  EXPECT_EQ(counted, 1);
}

}  // namespace
}  // namespace qtree
