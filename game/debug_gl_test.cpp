// The debug overlay on the real renderer, hidden, read back pixel by pixel.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "assets/assets.hpp"
#include "configuration/configuration.hpp"
#include "engine/draw.hpp"
#include "game/game.hpp"
#include "game/test_settings.hpp"

namespace qtree::game {
namespace {

using configuration::Global;
using engine::Color;
using engine::Pixels;

constexpr Color kGrid{255, 255, 255, 63};
constexpr Color kWhite{255, 255, 255, 255};
constexpr Color kRed{255, 0, 0, 255};

// One frame of one tick per input, each frame's pixels into `frames`. A run that fails or ends
// early is a fatal failure, so that callers never index missing frames (a window that cannot
// open gives none at all): call it under ASSERT_NO_FATAL_FAILURE.
void run(Game& game, std::vector<engine::InputState> inputs, std::vector<Pixels>& frames) {
  frames.clear();
  auto frame = std::make_shared<std::int64_t>(0);
  engine::RunOptions options;
  options.hidden = true;
  options.clock = [frame] { return static_cast<double>(*frame) / engine::kTicksPerSecond; };
  options.input = [inputs](std::int64_t tick) {
    return inputs[std::min<std::size_t>(static_cast<std::size_t>(tick), inputs.size() - 1)];
  };
  options.afterFrame = [&, frame](const engine::FrameReport& report) {
    frames.push_back(report.readScreen());
    return static_cast<std::size_t>(++*frame) < inputs.size();
  };
  ASSERT_EQ(engine::RunGame(game, options), std::nullopt);
  ASSERT_EQ(frames.size(), inputs.size());
}

engine::InputState cursorAt(std::int64_t x, std::int64_t y) { return {{}, x, y}; }

// Straight source over a destination, as the renderer blends: colour by
// source alpha, alpha accumulated.
Color over(Color src, Color dst) {
  auto mix = [&](int s, int d) {
    return static_cast<std::uint8_t>((s * src.a + d * (255 - src.a) + 127) / 255);
  };
  return {mix(src.r, dst.r), mix(src.g, dst.g), mix(src.b, dst.b),
          static_cast<std::uint8_t>(src.a + (dst.a * (255 - src.a) + 127) / 255)};
}

::testing::AssertionResult near(Color got, Color want, int tolerance = 1) {
  const int d[4] = {got.r - want.r, got.g - want.g, got.b - want.b, got.a - want.a};
  for (int v : d) {
    if (std::abs(v) > tolerance) {
      return ::testing::AssertionFailure()
             << "got (" << +got.r << "," << +got.g << "," << +got.b << "," << +got.a << ") want ("
             << +want.r << "," << +want.g << "," << +want.b << "," << +want.a << ")";
    }
  }
  return ::testing::AssertionSuccess();
}

class DebugOverlayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    assets::Load();
    UseGridSettings(5, 3);
    Global.DebugMode = true;
  }

  // The view as drawn without the overlay.
  void plainView(Pixels& view) {
    Global.DebugMode = false;
    Game game;
    game.Init();
    std::vector<Pixels> frames;
    run(game, {{}}, frames);
    Global.DebugMode = true;
    if (!HasFatalFailure()) view = frames.back();
  }
};

TEST_F(DebugOverlayTest, GridLinesBlendOverTheViewLightUnderTheCursorAndStopAtItsEdges) {
  Pixels view;
  ASSERT_NO_FATAL_FAILURE(plainView(view));
  // Column 1 and row 1 have their centres at pixel 24; the character covers
  // x 32..47, so pixels at x or y 2 show the floor under the lines.
  struct Case {
    std::int64_t mouseX, mouseY;
    bool columnLit, rowLit;
  } cases[] = {
      {-100, -100, false, false}, {22, 56, false, false},
      {23, 56, true, false},      {24, 56, true, false},
      {25, 56, true, false},      {26, 56, false, false},  // below the view, in the strip
      {150, 22, false, false},    {150, 23, false, true},
      {150, 24, false, true},     {150, 25, false, true},
      {150, 26, false, false},  // right of the view, over the panel
      {24, 24, true, true},     // near both centres
  };
  std::vector<engine::InputState> inputs;
  for (const Case& c : cases) inputs.push_back(cursorAt(c.mouseX, c.mouseY));
  Game game;
  game.Init();
  std::vector<Pixels> frames;
  ASSERT_NO_FATAL_FAILURE(run(game, inputs, frames));
  for (std::size_t i = 0; i < frames.size(); ++i) {
    const Pixels& p = frames[i];
    const Case& c = cases[i];
    SCOPED_TRACE("cursor " + std::to_string(c.mouseX) + "," + std::to_string(c.mouseY));
    for (std::int64_t x : {23, 24}) {
      EXPECT_TRUE(near(p.At(x, 2), c.columnLit ? kWhite : over(kGrid, view.At(x, 2)))) << x;
    }
    for (std::int64_t y : {23, 24}) {
      EXPECT_TRUE(near(p.At(2, y), c.rowLit ? kWhite : over(kGrid, view.At(2, y)))) << y;
    }
    // The unlit column 0 and row 0: lines 2 pixels wide, brighter where
    // they cross, nothing beside them, nothing beyond the view's edges.
    EXPECT_TRUE(near(p.At(7, 2), over(kGrid, view.At(7, 2))));
    EXPECT_TRUE(near(p.At(8, 2), over(kGrid, view.At(8, 2))));
    EXPECT_EQ(p.At(6, 2), view.At(6, 2));
    EXPECT_EQ(p.At(9, 2), view.At(9, 2));
    EXPECT_TRUE(near(p.At(8, 8), over(kGrid, over(kGrid, view.At(8, 8)))));
    EXPECT_EQ(p.At(7, 48), Color{});  // the strip's first row, under a label's empty top
    EXPECT_EQ(p.At(80, 7), Color{});
  }
  // The camera box frames the centre tile (2, 1) at (32, 16) just outside it.
  const Pixels& p = frames[0];
  for (std::int64_t i = 0; i <= 17; ++i) {
    EXPECT_EQ(p.At(31, 15 + i), kRed) << i;
    EXPECT_EQ(p.At(48, 15 + i), kRed) << i;
    EXPECT_EQ(p.At(31 + i, 15), kRed) << i;
    EXPECT_EQ(p.At(31 + i, 32), kRed) << i;
  }
  EXPECT_NE(p.At(30, 20), kRed);
  EXPECT_NE(p.At(49, 20), kRed);
}

struct Label {
  std::string text;
  std::int64_t x, y;
};

// The strips right of and below the view as the given texts draw them,
// in order, over a cleared screen.
std::vector<Color> stripsOf(std::int64_t width, std::int64_t height,
                            const std::vector<Label>& labels) {
  std::vector<Color> image(static_cast<std::size_t>(width * height));
  const engine::Image atlas = engine::DebugFontAtlas();
  for (const Label& label : labels) {
    for (std::size_t i = 0; i < label.text.size(); ++i) {
      const engine::Rect cell = engine::DebugGlyphCell(label.text[i] - 32);
      for (std::int64_t dy = 0; dy < 16; ++dy) {
        for (std::int64_t dx = 0; dx < 6; ++dx) {
          const std::int64_t x = label.x + 1 + 6 * static_cast<std::int64_t>(i) + dx;
          const std::int64_t y = label.y + dy;
          if (x < 0 || y < 0 || x >= width || y >= height) continue;
          Color& pixel = image[static_cast<std::size_t>(y * width + x)];
          pixel = over(atlas.At(cell.x0 + dx, cell.y0 + dy), pixel);
        }
      }
    }
  }
  return image;
}

TEST_F(DebugOverlayTest, LabelsAndPanelLandInTheStripsAndAreCutAtTheScreensEdge) {
  struct Case {
    std::int64_t tileSize, numTileForDebug, characterX, characterY;
    std::vector<Label> labels;  // in drawing order
  } cases[] = {
      // Columns -14 ... -10: three characters, over the limit of 2, so only
      // the even ones; rows are never thinned; signs everywhere.
      {16,
       5,
       -12,
       -3,
       {{"-14", -2, 48},
        {"-12", 30, 48},
        {"-10", 62, 48},
        {"-4", 81, 0},
        {"-3", 81, 16},
        {"-2", 81, 32},
        {"Camera:", 112, 0},
        {"(-12,-3)", 120, 16},
        {"Character:", 112, 48},
        {"(-12,-3)", 120, 64}}},
      // Three panel tiles: only the panel's first 15 pixel columns show.
      {16,
       3,
       0,
       0,
       {{"-2", 1, 48},
        {"-1", 17, 48},
        {"0", 36, 48},
        {"1", 52, 48},
        {"2", 68, 48},
        {"-1", 81, 0},
        {"0", 81, 16},
        {"1", 81, 32},
        {"Camera:", 112, 0},
        {"(0,0)", 120, 16},
        {"Character:", 112, 48},
        {"(0,0)", 120, 64}}},
      // Two: the panel lies wholly beyond the screen.
      {16,
       2,
       0,
       0,
       {{"-2", 1, 48},
        {"-1", 17, 48},
        {"0", 36, 48},
        {"1", 52, 48},
        {"2", 68, 48},
        {"-1", 81, 0},
        {"0", 81, 16},
        {"1", 81, 32}}},
      // Tiles of 7: label limit 0, so no 0 and no odd columns; odd half tile
      // truncated (lines at 3, 10, ...); every row label still drawn.
      {7,
       5,
       0,
       0,
       {{"-2", -4, 21},
        {"2", 27, 21},
        {"-1", 36, -5},
        {"0", 36, 2},
        {"1", 36, 9},
        {"Camera:", 49, 0},
        {"(0,0)", 52, 16}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("tile " + std::to_string(c.tileSize) + ", panel " +
                 std::to_string(c.numTileForDebug));
    Global.TileSize = c.tileSize;
    Global.NumTileForDebug = c.numTileForDebug;
    configuration::setComputedFields();
    Game game;
    game.Init();
    game.character.X = c.characterX;
    game.character.Y = c.characterY;
    std::vector<Pixels> frames;
    ASSERT_NO_FATAL_FAILURE(run(game, {cursorAt(-100, -100)}, frames));
    const Pixels& p = frames.back();
    ASSERT_EQ(p.width, 5 * c.tileSize + c.numTileForDebug * c.tileSize);
    ASSERT_EQ(p.height, 4 * c.tileSize);
    const std::vector<Color> want = stripsOf(p.width, p.height, c.labels);
    for (std::int64_t y = 0; y < p.height; ++y) {
      for (std::int64_t x = 0; x < p.width; ++x) {
        if (x < Global.ScreenWidth && y < Global.ScreenHeight) continue;  // the view
        ASSERT_TRUE(near(p.At(x, y), want[static_cast<std::size_t>(y * p.width + x)], 2))
            << x << "," << y;
      }
    }
  }
}

TEST_F(DebugOverlayTest, SwitchFrameDrawsTheOverlayCutOffThenWhole) {
  Global.DebugMode = false;
  Game game;
  game.Init();
  // D goes down in tick 1: frame 1 draws the overlay on the view-sized
  // screen, frame 2 on the widened one.
  engine::InputState d = cursorAt(-100, -100);
  d.held = engine::Keys({engine::Key::D});
  std::vector<Pixels> frames;
  ASSERT_NO_FATAL_FAILURE(run(game, {cursorAt(-100, -100), d, d}, frames));
  ASSERT_EQ(frames[1].width, 80);
  ASSERT_EQ(frames[1].height, 48);
  EXPECT_TRUE(near(frames[1].At(7, 2), over(kGrid, frames[0].At(7, 2))));
  EXPECT_EQ(frames[1].At(31, 20), kRed);
  ASSERT_EQ(frames[2].width, 160);
  ASSERT_EQ(frames[2].height, 64);
  const std::vector<Color> want = stripsOf(160, 64, {{"Camera:", 112, 0}});
  for (std::int64_t y = 0; y < 16; ++y) {
    for (std::int64_t x = 112; x < 160; ++x) {
      ASSERT_TRUE(near(frames[2].At(x, y), want[static_cast<std::size_t>(y * 160 + x)], 2))
          << x << "," << y;
    }
  }
}

}  // namespace
}  // namespace qtree::game
