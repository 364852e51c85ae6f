// A whole tick allocates nothing, on every floor kind, over a long walk.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

#include "configuration/configuration.hpp"
#include "engine/input.hpp"
#include "game/game.hpp"
#include "tests/support/allocation_counter.hpp"

namespace qtree::game {
namespace {

using configuration::Global;
using engine::Key;

TEST(GameAllocations, TicksAllocateNothing) {
  const std::string path = testing::TempDir() + "game_alloc_floor.txt";
  {
    std::ofstream file(path);
    for (int y = 0; y < 60; ++y)
      file << std::string(static_cast<std::size_t>(50 + y % 9), "01234"[y % 5]) << "\n";
  }
  const Key keys[] = {Key::ArrowRight, Key::ArrowDown, Key::D, Key::ArrowLeft, Key::ArrowUp};
  for (std::int64_t kind : {0, 1, 2}) {
    for (std::int64_t mode : {0, 1}) {
      Global = {};
      Global.NumTileX = 64;
      Global.NumTileY = 48;
      Global.TileSize = 16;
      Global.NumCharacterAnimImages = 4;
      Global.NumFramePerCharacterAnimImage = 1;
      Global.CameraMode = mode;
      Global.FloorKind = kind;
      Global.FloorFile = path;
      configuration::setComputedFields();
      Game game;
      game.Init();
      const std::int64_t before = AllocationCount();
      for (int tick = 0; tick < 5000; ++tick) {
        engine::SetInputForTesting({engine::Keys({keys[tick / 97 % 5]}), 0, 0});
        ASSERT_EQ(game.Update(), std::nullopt);
      }
      EXPECT_EQ(AllocationCount() - before, 0) << "kind " << kind << ", camera mode " << mode;
    }
  }
  std::remove(path.c_str());
}

}  // namespace
}  // namespace qtree::game
