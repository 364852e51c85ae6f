// A whole tick allocates nothing, on every floor kind, over a long walk.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>

#include "configuration/configuration.hpp"
#include "engine/input.hpp"
#include "game/game.hpp"
#include "tests/support/allocation_counter.hpp"

namespace qtree::game {
namespace {

using configuration::Global;
using engine::Key;

// A 64 x 48 view of one slide step a tile over the floor of `kind` (file or quadtree: `path`).
void configure(std::int64_t kind, std::int64_t cameraMode, const std::string& path) {
  Global = {};
  Global.NumTileX = 64;
  Global.NumTileY = 48;
  Global.TileSize = 16;
  Global.NumCharacterAnimImages = 4;
  Global.NumFramePerCharacterAnimImage = 1;
  Global.CameraMode = cameraMode;
  Global.FloorKind = kind;
  Global.FloorFile = path;
  configuration::setComputedFields();
}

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
      configure(kind, mode, path);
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

TEST(GameAllocations, TreeViewIsMadeAtTheFirstTAndThenAllocatesNothing) {
  const std::string path = testing::TempDir() + "game_alloc_tree_floor.txt";
  {
    std::ofstream file(path);
    for (int y = 0; y < 60; ++y) {
      for (int x = 0; x < 50 + y % 9; ++x) file << "01234"[(x / 3 + y / 4) % 5];
      file << "\n";
    }
  }
  const Key keys[] = {Key::ArrowRight, Key::ArrowDown, Key::ArrowLeft, Key::ArrowUp};
  for (std::int64_t kind : {0, 1, 2}) {
    configure(kind, 1, path);
    Game game;
    game.Init();
    engine::SetInputForTesting({});
    std::int64_t before = AllocationCount();
    engine::SetInputForTesting({engine::Keys({Key::T}), 0, 0});
    ASSERT_EQ(game.Update(), std::nullopt);
    // The outlines' room, and on the file floor the tree of its rows.
    EXPECT_GT(AllocationCount() - before, 0) << "kind " << kind;
    EXPECT_EQ(game.treeView.fileTreeBuilt, kind == 1);
    engine::Image screen;
    game.Draw(screen);  // the engine decodes its font at the process's first text
    before = AllocationCount();
    for (int tick = 0; tick < 3000; ++tick) {
      // T again every 250 ticks: off, on, off, ...
      engine::KeySet held = engine::Keys({keys[tick / 97 % 4]});
      if (tick % 250 == 249) held.set(static_cast<std::size_t>(Key::T));
      // And the help, drawn over it, on and off every 400.
      if (tick % 400 == 399) held.set(static_cast<std::size_t>(Key::H));
      engine::SetInputForTesting({held, 0, 0});
      ASSERT_EQ(game.Update(), std::nullopt);
      game.Draw(screen);
    }
    EXPECT_EQ(AllocationCount() - before, 0) << "kind " << kind;
    EXPECT_EQ(game.treeView.on, true);  // T pressed 12 more times
    EXPECT_EQ(game.help.on, true);      // H pressed 7 times
    EXPECT_EQ(game.treeView.LeavesInView() > 0, kind != 0);
  }
  std::remove(path.c_str());
}

// Edit mode on, walking, the mouse moving over the view and the band: no tick allocates but
// those that edit (here none: the left button is never pressed).
TEST(GameAllocations, EditModeAllocatesOnlyWhenItEdits) {
  const std::string path = testing::TempDir() + "game_alloc_edit_floor.txt";
  {
    std::ofstream file(path);
    for (int y = 0; y < 60; ++y) file << std::string(50, "01234"[y % 5]) << "\n";
  }
  const Key keys[] = {Key::ArrowRight, Key::ArrowDown, Key::ArrowLeft, Key::ArrowUp};
  for (std::int64_t kind : {0, 1, 2}) {
    configure(kind, 1, path);
    Game game;
    game.Init();
    engine::SetInputForTesting({});
    engine::SetInputForTesting({engine::Keys({Key::E}), 0, 0});
    ASSERT_EQ(game.Update(), std::nullopt);
    ASSERT_TRUE(game.edit.on);
    engine::Image screen;
    game.Draw(screen);
    const std::int64_t before = AllocationCount();
    for (int tick = 0; tick < 3000; ++tick) {
      engine::KeySet held = engine::Keys({keys[tick / 97 % 4]});
      if (tick % 300 == 299) held.set(static_cast<std::size_t>(Key::Digit0) + tick / 300 % 10);
      engine::SetInputForTesting({held, tick * 7 % 1100, tick * 3 % 800});
      ASSERT_EQ(game.Update(), std::nullopt);
      game.Draw(screen);
    }
    EXPECT_EQ(AllocationCount() - before, 0) << "kind " << kind;
  }
  std::remove(path.c_str());
}

// Zoomed: the picture, the level pictures and the file floor's tree are made once; then changing
// levels with the keys and the wheel, panning, G, walking and the tree view's leaves allocate
// nothing, tick or frame.
TEST(GameAllocations, ZoomAllocatesOnlyAtItsFirstUse) {
  const std::string path = testing::TempDir() + "game_alloc_zoom_floor.txt";
  {
    std::ofstream file(path);
    for (int y = 0; y < 300; ++y) {
      for (int x = 0; x < 400 + y % 7; ++x) file << "01234"[(x / 5 + y / 3) % 5];
      file << "\n";
    }
  }
  for (std::int64_t kind : {0, 1, 2}) {
    configure(kind, 1, path);
    // A 256 x 192 view, so that the floor's deep levels are shown.
    Global.NumTileX = 16;
    Global.NumTileY = 12;
    configuration::setComputedFields();
    Game game;
    game.Init(floor::Diagnostics::Skip);
    engine::Image screen;
    const auto tick = [&](engine::KeySet held, std::int64_t x, std::int64_t y, std::int64_t wheel) {
      engine::SetInputForTesting({held, x, y, wheel});
      ASSERT_EQ(game.Update(), std::nullopt);
      game.Draw(screen);
    };
    // To the deepest level and back, the tree view on: everything made.
    tick(engine::Keys({Key::T}), 0, 0, 0);
    for (int i = 0; i < 24; ++i)
      tick(i % 2 == 0 ? engine::Keys({Key::Minus}) : engine::KeySet{}, 0, 0, 0);
    const std::int64_t deepest = game.zoom.level;
    ASSERT_GE(deepest, kind == 0 ? 4 : 5) << "kind " << kind;
    EXPECT_EQ(game.treeView.fileTreeBuilt, kind == 1);
    const std::int64_t before = AllocationCount();
    const Key walk[] = {Key::ArrowRight, Key::ArrowDown, Key::ArrowLeft, Key::ArrowUp};
    for (int t = 0; t < 3000; ++t) {
      engine::KeySet held = engine::Keys({walk[t / 97 % 4]});
      std::int64_t wheel = 0;
      if (t % 40 == 10) held.set(static_cast<std::size_t>(Key::Plus));
      if (t % 40 == 30) held.set(static_cast<std::size_t>(Key::Minus));
      if (t % 90 == 45) wheel = t % 180 == 45 ? 1 : -1;
      if (t % 200 >= 100 && t % 200 < 120) held.set(static_cast<std::size_t>(Key::MouseMiddle));
      if (t % 500 == 250) held.set(static_cast<std::size_t>(Key::G));
      if (t % 700 == 699) held.set(static_cast<std::size_t>(Key::Home));
      tick(held, 100 + t * 7 % 300, 80 + t * 3 % 200, wheel);
    }
    EXPECT_EQ(AllocationCount() - before, 0) << "kind " << kind;
  }
  std::remove(path.c_str());
}

// Watching the floor file allocates nothing while it does not change; a reload allocates (the
// new floor, the notice), and the ticks and frames after it, the notice shown and gone, nothing.
TEST(GameAllocations, WatchingAllocatesOnlyWhenTheFileChanges) {
  const std::string path = testing::TempDir() + "game_alloc_watch_floor.txt";
  const auto writeFloor = [&](char digit) {
    std::ofstream file(path + ".new");
    for (int y = 0; y < 60; ++y) file << std::string(50, digit) << "\n";
    file.close();
    std::rename((path + ".new").c_str(), path.c_str());
  };
  writeFloor('1');
  for (std::int64_t kind : {1, 2}) {
    configure(kind, 1, path);
    Game game;
    game.Init(floor::Diagnostics::Skip);
    engine::SetInputForTesting({});
    engine::Image screen;
    game.Draw(screen);
    std::int64_t before = AllocationCount();
    for (int tick = 0; tick < 600; ++tick) {
      ASSERT_EQ(game.Update(), std::nullopt);
      game.Draw(screen);
    }
    EXPECT_EQ(AllocationCount() - before, 0) << "kind " << kind;
    writeFloor(kind == 1 ? '2' : '3');
    // Real time: the file must hold still for a tenth of a second between two looks.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (game.floor.CellAt(0, 0) != (kind == 1 ? 2 : 3) &&
           std::chrono::steady_clock::now() < deadline) {
      ASSERT_EQ(game.Update(), std::nullopt);
    }
    ASSERT_EQ(game.floor.CellAt(0, 0), kind == 1 ? 2 : 3);
    ASSERT_TRUE(game.watch.NoticeShown());
    game.Draw(screen);
    before = AllocationCount();
    for (int tick = 0; tick < 600; ++tick) {
      ASSERT_EQ(game.Update(), std::nullopt);
      game.Draw(screen);
    }
    EXPECT_FALSE(game.watch.NoticeShown());
    EXPECT_EQ(AllocationCount() - before, 0) << "kind " << kind;
  }
  std::remove(path.c_str());
}

// While a changed file is read beside the loop, the ticks and frames allocate nothing: the read
// is held at its first piece of the file (by then it has made its own buffers) for 600 ticks.
TEST(GameAllocations, TicksWhileAFileIsReadBesideTheLoopAllocateNothing) {
  const std::string path = testing::TempDir() + "game_alloc_read_floor.txt";
  const auto writeFloor = [&](char digit) {
    std::ofstream file(path + ".new");
    for (int y = 0; y < 60; ++y) file << std::string(50, digit) << "\n";
    file.close();
    std::rename((path + ".new").c_str(), path.c_str());
  };
  writeFloor('1');
  for (std::int64_t kind : {1, 2}) {
    configure(kind, 1, path);
    std::atomic<bool> held{false}, go{false};
    Game game;
    game.Init(floor::Diagnostics::Skip);
    // However the test ends, the read goes on before the game's end waits for it.
    struct Release {
      std::atomic<bool>& go;
      ~Release() { go = true; }
    } release{go};
    game.watch.readThrough = [&](floor::ByteSource& file, char* buffer, std::int64_t size,
                                 std::string& error) {
      held = true;
      while (!go) std::this_thread::yield();
      return file.Read(buffer, size, error);
    };
    engine::SetInputForTesting({});
    engine::Image screen;
    game.Draw(screen);
    const std::int64_t old = game.floor.CellAt(0, 0);
    writeFloor(kind == 1 ? '2' : '3');
    // Real time: the file must hold still for a tenth of a second between two looks.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!held && std::chrono::steady_clock::now() < deadline) {
      ASSERT_EQ(game.Update(), std::nullopt);
      game.Draw(screen);
    }
    ASSERT_TRUE(held.load());
    const std::int64_t before = AllocationCount();
    for (int tick = 0; tick < 600; ++tick) {
      engine::SetInputForTesting({engine::Keys({Key::ArrowRight}), 0, 0});
      ASSERT_EQ(game.Update(), std::nullopt);
      game.Draw(screen);
    }
    EXPECT_EQ(AllocationCount() - before, 0) << "kind " << kind;
    EXPECT_TRUE(game.watch.Reading());
    EXPECT_EQ(game.floor.CellAt(0, 0), old);
  }
  std::remove(path.c_str());
}

}  // namespace
}  // namespace qtree::game
