#include "game/game.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "configuration/configuration.hpp"
#include "engine/input.hpp"
#include "floor/changes.hpp"
#include "floor/floor.hpp"
#include "quadtree/quadtree.hpp"

namespace qtree::game {
namespace {

using configuration::Global;
using engine::Key;
using engine::Keys;

// A configuration like the shipped one; each test changes what it needs.
void configure(std::int64_t floorKind, std::int64_t cameraMode, const std::string& floorFile = "") {
  Global = {};
  Global.NumTileX = 5;
  Global.NumTileY = 3;
  Global.TileSize = 16;
  Global.NumCharacterAnimImages = 4;
  Global.NumFramePerCharacterAnimImage = 1;  // a move takes 4 ticks after its start tick
  Global.NumTileForDebug = 5;
  Global.CameraMode = cameraMode;
  Global.FloorKind = floorKind;
  Global.FloorFile = floorFile;
  configuration::setComputedFields();
  engine::SetInputForTesting({});
}

void tick(Game& game, engine::KeySet held = {}) {
  engine::SetInputForTesting({held, 0, 0});
  ASSERT_EQ(game.Update(), std::nullopt);
}

TEST(GameLayoutTest, ViewAloneOrWithPanelAndStripWhateverTheWindow) {
  configure(0, 0);
  Global.NumTileX = 10;
  Global.NumTileY = 8;
  configuration::setComputedFields();  // 160 x 128
  struct Case {
    bool debug;
    std::int64_t tilesForDebug, width, height;
  } cases[] = {{false, 5, 160, 128}, {true, 5, 240, 144}, {true, 0, 160, 144}};
  Game game;
  for (const Case& c : cases) {
    Global.DebugMode = c.debug;
    Global.NumTileForDebug = c.tilesForDebug;
    for (std::int64_t outside : {1, 640, 5000}) {
      std::int64_t w = 0, h = 0;
      game.Layout(outside, outside * 2, w, h);
      EXPECT_EQ(w, c.width);
      EXPECT_EQ(h, c.height);
    }
  }
}

TEST(GameUpdateTest, DFlipsDebugModeOncePerPress) {
  configure(7, 0);
  Game game;
  game.Init();
  const engine::KeySet d = Keys({Key::D});
  // press (on), hold, hold, release, press (off), hold
  const struct {
    engine::KeySet held;
    bool debugAfter;
  } ticks[] = {{d, true}, {d, true}, {d, true}, {{}, true}, {d, false}, {d, false}};
  for (const auto& t : ticks) {
    tick(game, t.held);
    EXPECT_EQ(Global.DebugMode, t.debugAfter);
  }
}

TEST(GameInitTest, CharacterAndCameraStartOnTheFloorsCentreTile) {
  const std::string path = testing::TempDir() + "game_init_floor.txt";
  std::ofstream(path) << "0000000\n0000000\n0000000\n0000000\n0000000\n";  // 7 x 5
  for (std::int64_t kind : {1, 0, 2, 7}) {
    configure(kind, 1, path);
    Game game;
    game.Init();
    // Only the file floor reports a size; the others start at (0, 0).
    const std::int64_t x = kind == 1 ? 3 : 0, y = kind == 1 ? 2 : 0;
    EXPECT_EQ(game.character.X, x) << kind;
    EXPECT_EQ(game.character.Y, y);
    EXPECT_EQ(game.camera.X, x);
    EXPECT_EQ(game.camera.Y, y);
  }
  std::remove(path.c_str());
}

TEST(GameUpdateTest, FirstTickBlocksByTheFloorAroundTheStart) {
  // A floor of two cells: every neighbour of the start tile but one is a no-tile cell. Init
  // leaves the window filled for the start position, so the very first tick already blocks.
  const std::string path = testing::TempDir() + "game_first_tick.txt";
  std::ofstream(path) << "00\n";
  struct Case {
    std::int64_t kind;
    std::int64_t startX;  // the file floor starts on its centre tile, the quadtree floor at 0
    Key free;
    std::int64_t step;
  };
  for (const Case& c : {Case{1, 1, Key::ArrowLeft, -1}, Case{2, 0, Key::ArrowRight, +1}}) {
    configure(c.kind, 1, path);
    Game game;
    game.Init();
    ASSERT_EQ(game.character.X, c.startX) << c.kind;
    for (Key key : {Key::ArrowRight, Key::ArrowLeft, Key::ArrowUp, Key::ArrowDown}) {
      if (key == c.free) continue;
      tick(game, Keys({key}));
      EXPECT_FALSE(game.character.moving) << c.kind;
    }
    EXPECT_EQ(game.character.orientation, 0) << c.kind;  // turned, as a blocked key does
    tick(game, Keys({c.free}));
    EXPECT_TRUE(game.character.moving) << c.kind;
    for (int i = 0; i < 4; ++i) tick(game, Keys({c.free}));
    EXPECT_EQ(game.character.X, c.startX + c.step) << c.kind;
    EXPECT_EQ(game.camera.X, c.startX + c.step);  // followed in the very tick the move completed
    EXPECT_EQ(game.floor.content[1][2], 0);       // and the window was refilled around it
    EXPECT_EQ(game.floor.content[1][2 + c.step], -1);
    tick(game, Keys({c.free}));
    EXPECT_FALSE(game.character.moving) << c.kind;
  }
  std::remove(path.c_str());
}

// Walks a scripted route over many ticks and checks, after every tick, that
// the character stands on floor and inside a static camera's window.
TEST(GameWalkTest, ScriptedWalksStayOnFloorAndInsideTheWindow) {
  const std::string path = testing::TempDir() + "game_walk_floor.txt";
  // A ragged floor with holes; the character starts at (4, 2).
  std::ofstream(path) << "0000000000\n"
                         "0111110\n"
                         "0102222220\n"
                         "01   0\n"
                         "0000000000000\n";
  const Key route[] = {Key::ArrowRight, Key::ArrowDown, Key::ArrowLeft, Key::ArrowUp,
                       Key::ArrowRight, Key::ArrowUp,   Key::ArrowLeft, Key::ArrowDown};
  for (std::int64_t kind : {0, 1, 2}) {
    for (std::int64_t mode : {0, 1}) {
      configure(kind, mode, path);
      Global.NumTileX = 7;
      Global.NumTileY = 5;
      configuration::setComputedFields();
      Game game;
      game.Init();
      for (int t = 0; t < 8 * 40; ++t) {
        tick(game, Keys({route[t / 40]}));
        const auto& c = game.character;
        const std::int64_t vx = c.X - game.camera.X + Global.ScreenCenterTileX;
        const std::int64_t vy = c.Y - game.camera.Y + Global.ScreenCenterTileY;
        ASSERT_TRUE(vx >= 0 && vx < 7 && vy >= 0 && vy < 5) << kind << mode << " tick " << t;
        ASSERT_NE(game.floor.content[vy][vx], -1) << kind << mode << " tick " << t;
      }
    }
  }
  std::remove(path.c_str());
}

TEST(GameWalkTest, PositionsAfterNTicksMatchAHandComputedWalk) {
  // Grid floor, following camera: nothing ever blocks. A move is a start tick
  // plus 4 slide ticks, so a held key advances one tile every 5 ticks.
  configure(0, 1);
  Game game;
  game.Init();
  for (int t = 0; t < 50; ++t) tick(game, Keys({Key::ArrowLeft}));  // 10 tiles left
  for (int t = 0; t < 23; ++t) tick(game, Keys({Key::ArrowUp}));    // 4 tiles up, 5th started
  EXPECT_EQ(game.character.X, -10);
  EXPECT_EQ(game.character.Y, -4);
  EXPECT_TRUE(game.character.moving);
  EXPECT_EQ(game.character.shift, 8);
  for (int t = 0; t < 2; ++t) tick(game);  // the move in progress completes
  EXPECT_EQ(game.character.Y, -5);
  EXPECT_EQ(game.camera.X, -10);
  EXPECT_EQ(game.camera.Y, -5);
  // The checkerboard around the camera: grass where the floor coordinates' sum is even.
  EXPECT_EQ(game.floor.content[1][2], 1);  // (-10, -5): odd sum
  EXPECT_EQ(game.floor.content[1][3], 0);
}

// The tree view's legend gives one figure for the bytes of the same floor's tree, whichever
// floor shows it: the quadtree floor's tree, built as the file is read, and the tree the file
// floor says the quadtree floor would build; and it is the figure of the tree built from the
// rows at once, which quadtree-dump --stats gives.
TEST(TreeViewLegendTest, TheSameFloorHasTheSameTreeBytesOnBothFloors) {
  for (const char* name : {"harbour.txt", "island.txt", "maze.txt", "ragged.txt"}) {
    SCOPED_TRACE(name);
    const std::string path = std::string(QTREE_EXAMPLES) + "/" + name;
    std::string lines[2];
    for (const std::int64_t kind : {1, 2}) {
      configure(kind, 1, path);
      Game game;
      game.Init(floor::Diagnostics::Skip);
      tick(game, Keys({Key::T}));
      ASSERT_TRUE(game.treeView.on);
      lines[kind - 1] = std::string(game.treeView.Legend()[2]);
    }
    const quadtree::Quadtree made =
        quadtree::MakeFromRows(floor::readFloorFromFile(path, floor::Diagnostics::Skip));
    EXPECT_EQ(lines[0], lines[1]);
    EXPECT_TRUE(lines[0].ends_with(", " + std::to_string(made.GetStats().treeBytes) + " bytes"))
        << lines[0];
  }
}

// A large paint on a large quadtree floor leaves the groups it cut off to the ticks: the tree
// view's figures are the tree's at once, every tick frees some, and within a bounded number of
// ticks none are left, the tree then exactly the tree of the floor's cells.
TEST(GameDropsTest, TicksSettleTheDropsOfALargePaint) {
  const std::string path = ::testing::TempDir() + "game_drops_floor.txt";
  std::mt19937_64 rng(35);
  quadtree::Rows rows(1024, std::vector<std::int64_t>(2048));
  {
    std::ofstream file(path);
    for (auto& row : rows) {
      std::string line;
      for (auto& cell : row) {
        cell = static_cast<std::int64_t>(rng() % 3);
        line += static_cast<char>('0' + cell);
      }
      file << line << "\n";
    }
  }
  configure(2, 1, path);
  Game game;
  game.Init(floor::Diagnostics::Skip);
  tick(game, Keys({Key::T}));
  ASSERT_TRUE(game.treeView.on);
  floor::Changes undo;
  game.floor.PaintRect(0, 0, 1024, 1024, 2, undo);
  for (std::size_t y = 0; y < 1024; ++y) std::fill(rows[y].begin(), rows[y].begin() + 1024, 2);
  game.EditsChanged();
  const quadtree::Quadtree& tree = game.floor.quadtreeContent;
  ASSERT_TRUE(tree.DropsPending());
  tick(game);
  const quadtree::Quadtree made = quadtree::MakeFromRows(rows);
  const quadtree::Stats want = made.GetStats();
  EXPECT_EQ(game.treeView.Legend()[2], "whole tree: " + std::to_string(want.nodeCount) +
                                           " nodes, " + std::to_string(want.leafCount) +
                                           " leaves, depth " + std::to_string(want.depth) + ", " +
                                           std::to_string(want.treeBytes) + " bytes");
  int ticks = 1;
  while (tree.DropsPending() && ticks < 1000) {
    const std::int64_t freed = tree.freeGroupCount + tree.freeLeafGroupCount;
    tick(game);
    ++ticks;
    if (tree.DropsPending()) {
      ASSERT_GT(tree.freeGroupCount + tree.freeLeafGroupCount, freed);
    }
  }
  EXPECT_FALSE(tree.DropsPending());
  EXPECT_GT(ticks, 2);  // spread over ticks, not settled in the paint's
  EXPECT_EQ(tree.nodeCount, made.nodeCount);
  EXPECT_EQ(tree.depth, made.depth);
  EXPECT_EQ(tree.leavesOfSize, made.leavesOfSize);
  quadtree::Rows cells(rows.size(), std::vector<std::int64_t>(rows[0].size()));
  tree.GetContent(0, 0, cells);
  EXPECT_TRUE(cells == rows);
  std::remove(path.c_str());
}

}  // namespace
}  // namespace qtree::game
