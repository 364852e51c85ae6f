// Character drawing on the real renderer (hidden window), checked on the
// screen image's read-back pixels against the character sheet's own pixels.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "assets/assets.hpp"
#include "character/character.hpp"
#include "configuration/configuration.hpp"
#include "engine/image.hpp"
#include "engine/run.hpp"

namespace qtree::character {
namespace {

using configuration::Global;

// Draws one character for one camera position in every frame.
class OneCharacter : public engine::Game {
 public:
  Character character;
  std::int64_t camX = 0, camY = 0;
  std::int64_t width = 0, height = 0;

  // Leaves the record untouched, so the pose a test sets is exactly the one drawn.
  engine::Error Update() override { return std::nullopt; }
  // The qualified name is needed, since a plain Draw would find this member function. Lookup
  // before :: considers only namespaces and types, so the field named character does not get in
  // the way.
  void Draw(engine::Image& screen) override { character::Draw(character, screen, camX, camY); }
  // Ignores the size offered and returns the test's own, so the read-back has the dimensions
  // asserted below.
  void Layout(std::int64_t, std::int64_t, std::int64_t& w, std::int64_t& h) override {
    w = width;
    h = height;
  }
};

// The expected cell and position are literals, so the comparison does not repeat Draw's arithmetic
// and its mistakes.
struct DrawCase {
  std::string name;
  std::int64_t tileSize;
  std::int64_t camX, camY;
  Character character;
  engine::Rect sheet;       // the cell expected to be cut from the sheet
  std::int64_t xPos, yPos;  // where its top-left corner is expected
};

// googletest finds this by argument-dependent lookup and prints the case's name when a test fails,
// in place of a dump of its bytes.
void PrintTo(const DrawCase& c, std::ostream* os) { *os << c.name; }

Character Idle(std::int64_t x, std::int64_t y, std::int64_t orientation) {
  Character c;
  // Init is called for its animationStep of +1; the tile it works out from a floor of 0 x 0 is
  // overwritten next.
  c.Init(0, 0);
  c.X = x;
  c.Y = y;
  c.orientation = orientation;
  return c;
}

// xInc and yInc stay 0 even though the figure is moving, because Draw takes the direction from the
// orientation alone.
Character Moving(std::int64_t x, std::int64_t y, std::int64_t orientation, std::int64_t shift,
                 std::int64_t animationStep) {
  Character c = Idle(x, y, orientation);
  c.moving = true;
  c.shift = shift;
  c.animationStep = animationStep;
  return c;
}

class CharacterDrawTest : public ::testing::TestWithParam<DrawCase> {
 protected:
  // Loaded once for the whole suite; Draw and the expected pixels both read this sheet.
  static void SetUpTestSuite() { assets::Load(); }
  void SetUp() override { saved_ = Global; }
  void TearDown() override { Global = saved_; }
  configuration::Configuration saved_;
};

// A view of 15 x 11 tiles, so the camera's tile is view cell (7, 5).
TEST_P(CharacterDrawTest, SheetCellAtItsPlace) {
  const DrawCase& p = GetParam();
  Global.TileSize = p.tileSize;
  Global.NumTileX = 15;
  Global.NumTileY = 11;
  Global.ScreenCenterTileX = 7;
  Global.ScreenCenterTileY = 5;

  OneCharacter game;
  game.character = p.character;
  game.camX = p.camX;
  game.camY = p.camY;
  game.width = 15 * p.tileSize;
  game.height = 11 * p.tileSize;

  std::optional<engine::Pixels> pixels;
  // Starts at -1 so that a run in which no frame was reported cannot be taken for a frame with no
  // draws.
  std::int64_t drawCalls = -1;
  engine::RunOptions options;
  options.hidden = true;
  // A fixed clock and empty input keep the result independent of real time and of the keyboard.
  options.clock = [] { return 0.0; };
  options.input = [](std::int64_t) { return engine::InputState{}; };
  // One frame is enough, as each would show the same picture; returning false ends the run. The
  // pixels are copied out to the test's own variable, since they are compared only after RunGame
  // returns.
  options.afterFrame = [&pixels, &drawCalls](const engine::FrameReport& report) {
    pixels = report.readScreen();
    drawCalls = report.drawCalls;
    return false;
  };
  ASSERT_EQ(engine::RunGame(game, options), std::nullopt);
  ASSERT_TRUE(pixels.has_value());
  EXPECT_EQ(drawCalls, 1);
  // The sizes must agree before the loop, which walks the read-back image by its own width and
  // height and treats its pixels as view pixels.
  ASSERT_EQ(pixels->width, game.width);
  ASSERT_EQ(pixels->height, game.height);

  // The sheet's pixels are either transparent (the cleared screen shows
  // through) or opaque (they replace it).
  const engine::Color cleared{0, 0, 0, 0};
  const engine::Image& sheet = assets::CharacterImage;
  std::int64_t mismatches = 0, figurePixels = 0;
  std::string first;
  for (std::int64_t y = 0; y < pixels->height; ++y) {
    for (std::int64_t x = 0; x < pixels->width; ++x) {
      engine::Color expected = cleared;
      // (dx, dy) is the screen pixel's place within the expected cell. Outside the cell the
      // cleared colour is expected, so stray pixels count as mismatches too.
      const std::int64_t dx = x - p.xPos, dy = y - p.yPos;
      if (dx >= 0 && dy >= 0 && dx < p.sheet.Width() && dy < p.sheet.Height()) {
        const engine::Color s = sheet.At(p.sheet.x0 + dx, p.sheet.y0 + dy);
        if (s.a == 255) {
          expected = s;
          ++figurePixels;
        }
      }
      const engine::Color got = pixels->At(x, y);
      // The counter rises only for a wrong pixel, because && skips its right side otherwise. Its
      // old value is 0 just once, so the first mismatch is described and later ones are merely
      // counted.
      if (!(got == expected) && mismatches++ == 0) {
        first = "first at (" + std::to_string(x) + ", " + std::to_string(y) + "): got " +
                std::to_string(got.r) + "," + std::to_string(got.g) + "," + std::to_string(got.b) +
                "," + std::to_string(got.a) + " expected " + std::to_string(expected.r) + "," +
                std::to_string(expected.g) + "," + std::to_string(expected.b) + "," +
                std::to_string(expected.a);
      }
    }
  }
  EXPECT_EQ(mismatches, 0) << first;
  // Every case but the one drawn off screen must show some of the figure,
  // or the comparison above proves nothing.
  if (p.xPos > -p.tileSize) {
    // The case at xPos -16 with tile size 16 skips this, as -16 > -16 is false. The top-row case
    // at yPos -6 does not: ten of its sixteen rows remain on screen.
    EXPECT_GT(figurePixels, 0);
  }
}

constexpr std::int64_t kDown = OrientationDown, kLeft = OrientationLeft, kRight = OrientationRight,
                       kUp = OrientationUp;

// On the camera's tile at size 16, x = 7 * 16 = 112 and y = 5 * 16 - 8 + 2 = 74. A slide changes
// one of them: right by 8 gives x = 120, up by 4 gives y = 70. The sheet column starts at 16 +
// step * 16, so 32 for +1 and 0 for -1. At size 15 the half is cut to 7, so y = 75 - 7 + 2 = 70,
// and right by 7 gives x = 105 + 7 = 112.
INSTANTIATE_TEST_SUITE_P(
    Cases, CharacterDrawTest,
    ::testing::Values(
        DrawCase{
            "IdleOnCameraTileFacingDown", 16, 10, 4, Idle(10, 4, kDown), {16, 0, 32, 16}, 112, 74},
        DrawCase{"MovingRightHalfWayOtherLeg",
                 16,
                 10,
                 4,
                 Moving(10, 4, kRight, 8, -1),
                 {0, 32, 16, 48},
                 120,
                 74},
        DrawCase{
            "MovingUpFirstStep", 16, 10, 4, Moving(10, 4, kUp, 4, +1), {32, 48, 48, 64}, 112, 70},
        DrawCase{"MovingDownSlidesDown",
                 16,
                 10,
                 4,
                 Moving(10, 4, kDown, 12, -1),
                 {0, 0, 16, 16},
                 112,
                 86},
        DrawCase{"MovingLeftSlidesLeft",
                 16,
                 10,
                 4,
                 Moving(10, 4, kLeft, 4, +1),
                 {32, 16, 48, 32},
                 108,
                 74},
        DrawCase{"IdleTwoTilesRightFacingLeft",
                 16,
                 10,
                 4,
                 Idle(12, 4, kLeft),
                 {16, 16, 32, 32},
                 144,
                 74},
        DrawCase{"LeftEdgeOfView", 16, 10, 4, Idle(3, 4, kDown), {16, 0, 32, 16}, 0, 74},
        DrawCase{"OutsideTheViewDrawsNothingVisible",
                 16,
                 10,
                 4,
                 Idle(2, 4, kDown),
                 {16, 0, 32, 16},
                 -16,
                 74},
        DrawCase{"TopRowLiftCutOff", 16, 10, 4, Idle(10, -1, kUp), {16, 48, 32, 64}, 112, -6},
        // TileSize 15: a lift of 15 / 2 - 2 = 5 pixels, and 15-pixel cuts.
        DrawCase{"TileSizeFifteenIdle", 15, 10, 4, Idle(10, 4, kDown), {15, 0, 30, 15}, 105, 70},
        DrawCase{"TileSizeFifteenMovingRight",
                 15,
                 10,
                 4,
                 Moving(10, 4, kRight, 7, +1),
                 {30, 30, 45, 45},
                 112,
                 70}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace qtree::character
