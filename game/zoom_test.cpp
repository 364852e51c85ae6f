#include "game/zoom.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <memory>
#include <string>

#include "configuration/configuration.hpp"
#include "engine/input.hpp"
#include "floor/level_picture.hpp"
#include "game/game.hpp"
#include "game/test_settings.hpp"
#include "log/log.hpp"

namespace qtree::game {
namespace {

using configuration::Global;
using engine::Key;
using engine::Keys;
using engine::KeySet;

std::string block(std::int64_t width, std::int64_t height, char value = '0') {
  std::string text;
  for (std::int64_t y = 0; y < height; ++y)
    text += std::string(static_cast<std::size_t>(width), value) + "\n";
  return text;
}

// A 20 x 15 view of 16-pixel tiles (320 x 240 pixels) over a floor file of the kind the
// parameter names, the camera still unless a test says otherwise.
class ZoomTest : public ::testing::TestWithParam<std::int64_t> {
 protected:
  void SetUp() override {
    saved_ = Global;
    path_ = testing::TempDir() + "zoom_" + std::to_string(getpid()) + ".txt";
    log::SetSinkForTesting([](std::string_view) {});
  }
  void TearDown() override {
    Global = saved_;
    std::remove(path_.c_str());
    log::SetSinkForTesting({});
  }

  void Start(const std::string& floorText, std::int64_t cameraMode = 0) {
    std::ofstream(path_, std::ios::binary) << floorText;
    UseFloorSettings(GetParam(), path_, cameraMode);
    engine::SetInputForTesting({});
    game_ = std::make_unique<Game>();
    game_->Init(floor::Diagnostics::Skip);
  }
  // One tick with `held` down, the mouse at logical pixel (px, py) and the wheel turned.
  void Tick(KeySet held = {}, std::int64_t px = -100, std::int64_t py = -100,
            std::int64_t wheel = 0) {
    engine::SetInputForTesting({held, px, py, wheel});
    ASSERT_EQ(game_->Update(), std::nullopt);
  }
  void Press(Key key, std::int64_t px = -100, std::int64_t py = -100) {
    Tick(Keys({key}), px, py);
    Tick({}, px, py);
  }
  void ToLevel(std::int64_t level) {
    for (int i = 0; i < 64 && game_->zoom.level < level; ++i) Press(Key::Minus);
    for (int i = 0; i < 64 && game_->zoom.level > level; ++i) Press(Key::Plus);
    ASSERT_EQ(game_->zoom.level, level);
  }
  // The floor cell under logical pixel (px, py): the top-left one of its block.
  std::pair<std::int64_t, std::int64_t> Under(std::int64_t px, std::int64_t py) const {
    std::int64_t x = 0, y = 0;
    EXPECT_TRUE(game_->zoom.CellAt(*game_, px, py, x, y));
    return {x, y};
  }
  engine::Rect OfCamera() const {
    const Game& g = *game_;
    return g.zoom.ScreenOf(g, g.camera.X, g.camera.Y, g.camera.X + 1, g.camera.Y + 1);
  }
  std::string Rows(const floor::Floor& f) const {
    std::string text;
    for (std::int64_t y = 0; y < f.RowCount(); ++y) {
      for (std::int64_t x = 0; x < f.RowLength(y); ++x)
        text += static_cast<char>('0' + f.CellAt(x, y));
      text += '\n';
    }
    return text;
  }

  configuration::Configuration saved_;
  std::string path_;
  std::unique_ptr<Game> game_;
};

INSTANTIATE_TEST_SUITE_P(FileAndQuadtreeFloors, ZoomTest, ::testing::Values(1, 2),
                         [](const auto& info) { return info.param == 1 ? "File" : "Quadtree"; });

TEST_P(ZoomTest, TheDeepestLevelIsTheFirstAtWhichTheFloorFitsNeverShallowerThanAPixelACell) {
  struct Case {
    std::string floor;
    std::int64_t file, quadtree;
    std::string what;
  } cases[] = {
      {"0\n", 4, 4, "one cell: down to a pixel a cell"},
      // 3000 wide by 3 rows: 188 pixels at 16 cells a pixel; the tree's 4096 square needs 32
      // a pixel to be 128 high.
      {block(3000, 3), 8, 9, "a square far larger than its rows"},
      {block(1000, 300), 6, 7, "1000 x 300"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Start(c.floor);
    const std::int64_t expected = GetParam() == 1 ? c.file : c.quadtree;
    EXPECT_EQ(game_->zoom.MaxLevel(*game_), expected);
    for (int i = 0; i < 20; ++i) Press(Key::Minus);
    EXPECT_EQ(game_->zoom.level, expected) << "minus stops at the deepest level";
    for (int i = 0; i < 20; ++i) Press(Key::Plus);
    EXPECT_EQ(game_->zoom.level, 0) << "plus stops at level 0";
    EXPECT_FALSE(game_->zoom.panned);
  }
}

TEST_P(ZoomTest, AViewNotPannedKeepsTheCameraCellWhereLevelZeroHasIt) {
  Start(block(1000, 300));
  const engine::Rect atZero = OfCamera();
  EXPECT_EQ(atZero, (engine::Rect{160, 112, 176, 128}));
  for (std::int64_t level = 1; level <= game_->zoom.MaxLevel(*game_); ++level) {
    SCOPED_TRACE("level " + std::to_string(level));
    Press(Key::Minus);
    ASSERT_EQ(game_->zoom.level, level);
    EXPECT_FALSE(game_->zoom.panned);
    const engine::Rect r = OfCamera();
    EXPECT_EQ(r.x0, atZero.x0);
    EXPECT_EQ(r.y0, atZero.y0);
    const std::int64_t side = std::max<std::int64_t>(floor::CellPixels(level, 16), 1);
    EXPECT_EQ(r.Width(), floor::BlockShift(level, 16) > 0 ? 1 : side);
    // The origin lies on the level's pixel grid: the camera's block at a deep level.
    std::int64_t ox = 0, oy = 0;
    game_->zoom.Origin(*game_, ox, oy);
    const int shift = floor::BlockShift(level, 16);
    EXPECT_EQ(ox, shift > 0 ? (game_->camera.X >> shift) - 160 : game_->camera.X * side - 160);
    // The camera keeps the view centred as the character walks (a following camera here).
  }
  Global.CameraMode = 1;
  const std::int64_t x = game_->camera.X;
  for (int i = 0; i < 40; ++i) Tick(Keys({Key::ArrowRight}));
  EXPECT_GT(game_->camera.X, x) << "the arrows walk at every level";
  EXPECT_EQ(OfCamera().x0, 160);
}

TEST_P(ZoomTest, TheWheelKeepsTheFloorUnderTheCursorAndHomeReturns) {
  Start(block(1000, 300));
  std::int64_t ox0 = 0, oy0 = 0;
  game_->zoom.Origin(*game_, ox0, oy0);
  const std::int64_t px = 37, py = 201;
  const std::int64_t deepest = game_->zoom.MaxLevel(*game_);
  // Out: the block under the cursor holds the cell (or block) that was under it.
  for (std::int64_t level = 1; level <= deepest; ++level) {
    SCOPED_TRACE("out to level " + std::to_string(level));
    const auto [x, y] = Under(px, py);
    const std::int64_t before = game_->zoom.BlockSide();
    Tick({}, px, py, -1);
    ASSERT_EQ(game_->zoom.level, level);
    EXPECT_TRUE(game_->zoom.panned);
    const auto [nx, ny] = Under(px, py);
    const std::int64_t side = game_->zoom.BlockSide();
    EXPECT_LE(nx, x);
    EXPECT_GE(nx + side, x + before);
    EXPECT_LE(ny, y);
    EXPECT_GE(ny + side, y + before);
  }
  // In: the cell under the cursor lies in the block that was.
  for (std::int64_t level = deepest - 1; level >= 0; --level) {
    SCOPED_TRACE("in to level " + std::to_string(level));
    const auto [x, y] = Under(px, py);
    const std::int64_t before = game_->zoom.BlockSide();
    Tick({}, px, py, 1);
    ASSERT_EQ(game_->zoom.level, level);
    const auto [nx, ny] = Under(px, py);
    EXPECT_GE(nx, x);
    EXPECT_LT(nx, x + before);
    EXPECT_GE(ny, y);
    EXPECT_LT(ny, y + before);
  }
  Tick({}, px, py, -3);
  EXPECT_EQ(game_->zoom.level, 3) << "three steps in one tick";
  Press(Key::Home);
  EXPECT_EQ(game_->zoom.level, 0);
  EXPECT_FALSE(game_->zoom.panned);
  std::int64_t ox = 0, oy = 0;
  game_->zoom.Origin(*game_, ox, oy);
  EXPECT_EQ(ox, ox0);
  EXPECT_EQ(oy, oy0);
  EXPECT_FALSE(game_->zoom.Shown());
}

TEST_P(ZoomTest, AMiddleOrSpaceDragPansAndThePanLastsAcrossLevelsUntilHome) {
  Start(block(1000, 300));
  ToLevel(2);
  std::int64_t ox = 0, oy = 0, nx = 0, ny = 0;
  game_->zoom.Origin(*game_, ox, oy);
  Tick(Keys({Key::MouseMiddle}), 100, 100);
  Tick(Keys({Key::MouseMiddle}), 140, 90);
  Tick(Keys({Key::MouseMiddle}), 150, 95);
  // The motion that comes with the release counts; the ones after it do not.
  Tick({}, 160, 95);
  Tick({}, 300, 10);
  game_->zoom.Origin(*game_, nx, ny);
  EXPECT_EQ(nx, ox - 60);
  EXPECT_EQ(ny, oy + 5);
  EXPECT_TRUE(game_->zoom.panned);
  // The camera moving leaves a panned view where it is.
  Global.CameraMode = 1;
  for (int i = 0; i < 20; ++i) Tick(Keys({Key::ArrowDown}));
  game_->zoom.Origin(*game_, ox, oy);
  EXPECT_EQ(ox, nx);
  EXPECT_EQ(oy, ny);
  // + and - keep the view's centre and the pan.
  const auto centre = Under(160, 120);
  Press(Key::Minus);
  EXPECT_TRUE(game_->zoom.panned);
  const auto out = Under(160, 120);
  EXPECT_LE(out.first, centre.first);
  EXPECT_GT(out.first + game_->zoom.BlockSide(), centre.first);
  Press(Key::Plus);
  EXPECT_EQ(Under(160, 120), centre);
  // Space + left pans as well; in edit mode it paints nothing.
  Press(Key::E);
  Press(Key::Digit3);
  ASSERT_TRUE(game_->edit.on);
  game_->zoom.Origin(*game_, ox, oy);
  Tick(Keys({Key::Space}), 100, 100);
  Tick(Keys({Key::Space, Key::MouseLeft}), 100, 100);
  Tick(Keys({Key::Space, Key::MouseLeft}), 80, 130);
  Tick(Keys({Key::Space}), 80, 130);
  game_->zoom.Origin(*game_, nx, ny);
  EXPECT_EQ(nx, ox + 20);
  EXPECT_EQ(ny, oy - 30);
  EXPECT_EQ(game_->edit.Unsaved(), 0);
  // The left button alone paints, and does not pan.
  Tick(Keys({Key::MouseLeft}), 250, 200);
  Tick(Keys({Key::MouseLeft}), 270, 200);
  Tick({}, 270, 200);
  game_->zoom.Origin(*game_, ox, oy);
  EXPECT_EQ(ox, nx);
  EXPECT_GT(game_->edit.Unsaved(), 0);
  // At level 0 the view pans by whole cells.
  ToLevel(0);
  EXPECT_TRUE(game_->zoom.panned);
  game_->zoom.Origin(*game_, ox, oy);
  EXPECT_EQ(ox % 16, 0);
  Tick(Keys({Key::MouseMiddle}), 140, 100);
  Tick(Keys({Key::MouseMiddle}), 130, 100);
  game_->zoom.Origin(*game_, nx, ny);
  EXPECT_EQ(nx, ox) << "less than a cell";
  Tick(Keys({Key::MouseMiddle}), 100, 133);
  game_->zoom.Origin(*game_, nx, ny);
  EXPECT_EQ(nx, ox + 32);
  EXPECT_EQ(ny, oy - 32);
  Press(Key::Home);
  EXPECT_FALSE(game_->zoom.panned);
  EXPECT_EQ(OfCamera(), (engine::Rect{160, 112, 176, 128}));
}

// G at a level of 1 or more, with the camera following and still: onto a floor cell, the
// character and the camera go there and the walk goes on from there; onto no tile, nothing moves.
TEST_P(ZoomTest, GGoesToTheFloorCellUnderTheMouseAndRefusesANoTileCell) {
  for (std::int64_t mode : {0, 1}) {
    SCOPED_TRACE("camera mode " + std::to_string(mode));
    // Rows of 60 cells, the last one short: cells past its end are no tile.
    Start(block(60, 10) + std::string(10, '0') + "\n" + block(60, 29), mode);
    ToLevel(2);
    // A cell of 4 pixels; the camera's is at (160, 112).
    const auto [x, y] = Under(160 + 4 * 5 + 1, 112 + 4 * 3 + 2);
    EXPECT_EQ(x, game_->camera.X + 5);
    EXPECT_EQ(y, game_->camera.Y + 3);
    Press(Key::G, 160 + 4 * 5 + 1, 112 + 4 * 3 + 2);
    EXPECT_EQ(game_->character.X, x);
    EXPECT_EQ(game_->character.Y, y);
    EXPECT_EQ(game_->camera.X, x);
    EXPECT_EQ(game_->camera.Y, y);
    EXPECT_FALSE(game_->character.moving);
    // Walking goes on from there by the usual rules.
    for (int i = 0; i < 10; ++i) Tick(Keys({Key::ArrowLeft}));
    Tick();
    EXPECT_LT(game_->character.X, x);
    EXPECT_EQ(game_->camera.X, mode == 1 ? game_->character.X : x);
    // Row 10 holds 10 cells: (12, 10) is no tile.
    const std::int64_t cx = game_->character.X, cy = game_->character.Y;
    std::int64_t ox = 0, oy = 0;
    game_->zoom.Origin(*game_, ox, oy);
    const std::int64_t px = 12 * 4 - ox + 1, py = 10 * 4 - oy + 1;
    ASSERT_EQ(Under(px, py), (std::pair<std::int64_t, std::int64_t>{12, 10}));
    Press(Key::G, px, py);
    EXPECT_EQ(game_->character.X, cx);
    EXPECT_EQ(game_->character.Y, cy);
    EXPECT_EQ(game_->zoom.Line(game_->zoom.lineCount - 1), "G: no tile at (12, 10)");
    // At level 0, too.
    ToLevel(0);
    Press(Key::Home);
    const std::int64_t camera = game_->camera.X;
    Press(Key::G, 160 + 16 * 2 + 3, 112 + 5);
    EXPECT_EQ(game_->character.X, camera + 2);
    EXPECT_EQ(game_->camera.X, camera + 2);
  }
}

// The picture is written when the level, the origin or the floor changed, and only then: idle
// frames draw the same picture, unchanged, so the engine can take them for repeats.
TEST_P(ZoomTest, ThePictureIsWrittenOnlyWhenTheViewOrTheFloorChanged) {
  Start(block(1000, 300));
  engine::Image screen;
  const auto frame = [&](KeySet held = {}, std::int64_t px = -100, std::int64_t py = -100) {
    Tick(held, px, py);
    game_->Draw(screen);
    return game_->zoom.pictureWrites;
  };
  EXPECT_EQ(frame(), 0) << "level 0 has no picture";
  EXPECT_EQ(frame(Keys({Key::Minus})), 1);
  EXPECT_EQ(frame(), 1);
  EXPECT_EQ(frame({}, 100, 100), 1) << "the mouse moving changes only the band";
  EXPECT_EQ(frame(Keys({Key::MouseMiddle}), 100, 100), 1);
  EXPECT_EQ(frame(Keys({Key::MouseMiddle}), 110, 100), 2) << "a pan";
  EXPECT_EQ(frame({}, 110, 100), 2);
  Press(Key::E);
  Press(Key::Digit3);
  EXPECT_EQ(frame(Keys({Key::MouseLeft}), 250, 200), 3) << "a stroke, as it goes";
  EXPECT_EQ(frame(Keys({Key::MouseLeft}), 250, 200), 3);
  EXPECT_EQ(frame({}, 250, 200), 4) << "the stroke kept";
  for (int i = 0; i < 10; ++i) EXPECT_EQ(frame(), 4);
}

// A click where a pixel covers a block paints it as a rectangle over its cells, rows lengthened
// and added by the same rule; a drag paints the blocks along its path, a Shift drag snaps.
TEST_P(ZoomTest, PaintingAtADeepLevelPaintsWholeBlocksAsARectangleWould) {
  // A long first row, so that the view goes deep, then ragged rows, the last ones short.
  std::string text = block(1000, 1) + block(37, 29);
  text += "00000\n000\n";
  Start(text);
  const std::int64_t pixelLevel = floor::PixelLevel(16);
  ToLevel(pixelLevel + 2);
  ASSERT_EQ(game_->zoom.BlockSide(), 4);
  Press(Key::E);
  Press(Key::Digit3);
  floor::Floor model;
  ASSERT_EQ(model.Load(path_, floor::Diagnostics::Skip, floor::FloorRead::AtStart), std::nullopt);
  floor::Changes ignored;
  std::int64_t ox = 0, oy = 0;
  game_->zoom.Origin(*game_, ox, oy);
  const auto pixelOf = [&](std::int64_t x, std::int64_t y) {
    return std::pair<std::int64_t, std::int64_t>{(x >> 2) - ox, (y >> 2) - oy};
  };
  // One click on the block of (36, 29): past the short rows' ends, and a row added below.
  {
    const auto [px, py] = pixelOf(36, 29);
    Tick(Keys({Key::MouseLeft}), px, py);
    Tick({}, px, py);
    model.PaintRect(36, 28, 40, 32, 3, ignored);
    EXPECT_EQ(Rows(game_->floor), Rows(model));
    EXPECT_NE(game_->edit.Status().find("(36, 28) block 4 x 4"), std::string_view::npos)
        << game_->edit.Status();
  }
  // Below the last row: the rows are added.
  {
    const auto [px, py] = pixelOf(36, 33);
    Tick(Keys({Key::MouseLeft}), px, py);
    Tick({}, px, py);
    model.PaintRect(36, 32, 40, 36, 3, ignored);
    EXPECT_EQ(Rows(game_->floor), Rows(model));
    EXPECT_EQ(game_->floor.RowCount(), 36);
  }
  // A drag from the block of (0, 0) to that of (13, 0): four blocks along the row.
  {
    const auto [ax, ay] = pixelOf(0, 0);
    Tick(Keys({Key::MouseLeft}), ax, ay);
    const auto [bx, by] = pixelOf(13, 0);
    Tick(Keys({Key::MouseLeft}), bx, by);
    Tick({}, bx, by);
    model.PaintRect(0, 0, 16, 4, 3, ignored);
    EXPECT_EQ(Rows(game_->floor), Rows(model));
  }
  // A Shift drag from (5, 9) to (10, 14): the blocks it touches, (4, 8) to (12, 16).
  {
    const auto [ax, ay] = pixelOf(5, 9);
    Tick(Keys({Key::MouseLeft, Key::Shift}), ax, ay);
    const auto [bx, by] = pixelOf(10, 14);
    Tick(Keys({Key::MouseLeft, Key::Shift}), bx, by);
    Tick({}, bx, by);
    model.PaintRect(4, 8, 12, 16, 3, ignored);
    EXPECT_EQ(Rows(game_->floor), Rows(model));
  }
  // Undo takes the strokes back one by one, to the file's rows.
  for (int i = 0; i < 4; ++i) {
    Tick(Keys({Key::Control}));
    Tick(Keys({Key::Control, Key::Z}));
    Tick();
  }
  floor::Floor fresh;
  ASSERT_EQ(fresh.Load(path_, floor::Diagnostics::Skip, floor::FloorRead::AtStart), std::nullopt);
  EXPECT_EQ(Rows(game_->floor), Rows(fresh));
  // At a level where a cell is still a pixel or more, a click paints the one cell.
  ToLevel(2);
  game_->zoom.Origin(*game_, ox, oy);
  const std::int64_t x = game_->camera.X + 3;
  Tick(Keys({Key::MouseLeft}), x * 4 - ox + 2, 0 * 4 - oy + 1);
  Tick({}, x * 4 - ox + 2, 0 * 4 - oy + 1);
  EXPECT_EQ(game_->floor.CellAt(x, 0), 3);
  EXPECT_EQ(game_->edit.Unsaved(), 1);
}

}  // namespace
}  // namespace qtree::game

namespace qtree::game {
namespace {

// Tiles of 24 pixels: each level halves a cell, rounding down, 24, 12, 6, 3, then a pixel; the
// view stays on the camera and the wheel keeps the cell under the cursor all the way.
TEST_P(ZoomTest, ATileSideNotAPowerOfTwoHalvesRoundingDown) {
  Start(block(1000, 150));
  Global.TileSize = 24;
  configuration::setComputedFields();
  const std::int64_t sides[] = {24, 12, 6, 3, 1, 1};
  EXPECT_EQ(floor::PixelLevel(24), 4);
  for (std::int64_t level = 0; level <= 5; ++level) {
    SCOPED_TRACE("level " + std::to_string(level));
    ToLevel(level);
    const engine::Rect r = OfCamera();
    EXPECT_EQ(r.x0, Global.ScreenCenterTileX * 24);
    EXPECT_EQ(r.y0, Global.ScreenCenterTileY * 24);
    EXPECT_EQ(r.Width(), sides[level]);
  }
  ToLevel(0);
  const auto cell = Under(100, 70);
  for (int i = 0; i < 4; ++i) Tick({}, 100, 70, -1);
  ASSERT_EQ(game_->zoom.level, 4);
  EXPECT_EQ(Under(100, 70), cell) << "a cell a pixel";
  for (int i = 0; i < 4; ++i) Tick({}, 100, 70, 1);
  EXPECT_EQ(Under(100, 70), cell);
}

}  // namespace
}  // namespace qtree::game
