// Strokes and debug text on the real renderer, read back pixel by pixel.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>

#include "engine/draw.hpp"
#include "engine/run.hpp"

namespace qtree::engine {
namespace {

constexpr Color kBackground{40, 90, 160, 255};
constexpr Color kRed{255, 0, 0, 255};

// Draws one frame of the given size on an opaque background; returns its
// pixels and the draw calls it took.
class OneFrame : public Game {
 public:
  std::int64_t width, height;
  std::function<void(Image&)> paint;
  Image background;

  OneFrame(std::int64_t w, std::int64_t h, std::function<void(Image&)> p)
      : width(w), height(h), paint(std::move(p)) {
    std::vector<std::uint8_t> rgba;
    for (std::int64_t i = 0; i < w * h; ++i) {
      rgba.insert(rgba.end(), {kBackground.r, kBackground.g, kBackground.b, kBackground.a});
    }
    background = Image::FromRGBA(w, h, std::move(rgba));
  }
  Error Update() override { return std::nullopt; }
  void Draw(Image& screen) override {
    screen.DrawImage(background, {});
    paint(screen);
  }
  void Layout(std::int64_t, std::int64_t, std::int64_t& w, std::int64_t& h) override {
    w = width;
    h = height;
  }
};

Pixels draw(std::int64_t w, std::int64_t h, std::function<void(Image&)> paint,
            std::int64_t* drawCalls = nullptr) {
  OneFrame game(w, h, std::move(paint));
  Pixels pixels;
  RunOptions options;
  options.hidden = true;
  options.clock = [] { return 0.0; };
  options.input = [](std::int64_t) { return InputState{}; };
  options.afterFrame = [&](const FrameReport& report) {
    pixels = report.readScreen();
    if (drawCalls != nullptr) *drawCalls = report.drawCalls;
    return false;
  };
  EXPECT_EQ(RunGame(game, options), std::nullopt);
  return pixels;
}

// Straight-alpha source over an opaque destination, exactly.
Color over(Color src, Color dst) {
  auto mix = [&](std::uint8_t s, std::uint8_t d) {
    return static_cast<std::uint8_t>((s * src.a + d * (255 - src.a) + 127) / 255);
  };
  return {mix(src.r, dst.r), mix(src.g, dst.g), mix(src.b, dst.b), 255};
}

::testing::AssertionResult near(Color got, Color want, int tolerance) {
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

// The pixels of the screen in `covered` show `color`, all others the background.
void expectCovers(const Pixels& p, const Rect& covered, Color color, const std::string& what) {
  for (std::int64_t y = 0; y < p.height; ++y) {
    for (std::int64_t x = 0; x < p.width; ++x) {
      const bool in = x >= covered.x0 && x < covered.x1 && y >= covered.y0 && y < covered.y1;
      ASSERT_EQ(p.At(x, y), in ? color : kBackground) << what << " at " << x << "," << y;
    }
  }
}

TEST(StrokeTest, AxisAlignedLinesCoverPixelsWhoseCentresLieInTheBand) {
  struct Case {
    float x0, y0, x1, y1, width;
    Rect covered;
  } cases[] = {
      {8, 2, 8, 10, 2, {7, 2, 9, 10}},      // columns x - 1 and x, rows y0 up to y1
      {8, 10, 8, 2, 2, {7, 2, 9, 10}},      // either direction
      {8, 2, 8, 10, 1, {7, 2, 8, 10}},      // a centre on the left edge is in, on the right out
      {0, 5, 20, 5, 2, {0, 4, 20, 6}},      // horizontal
      {3, 5.5f, 9, 5.5f, 1, {3, 5, 9, 6}},  // through pixel centres
      {-40, 3, 400, 3, 2, {0, 2, 20, 4}},   // far past the edges: cut there
      {8, 3, 8, 3, 2, {}},                  // no length: nothing
  };
  for (const Case& c : cases) {
    const Pixels p = draw(
        20, 12, [&](Image& s) { StrokeLine(s, c.x0, c.y0, c.x1, c.y1, c.width, kRed, false); });
    expectCovers(p, c.covered, kRed,
                 "line " + std::to_string(c.x0) + "," + std::to_string(c.y0) + " w" +
                     std::to_string(c.width));
  }
}

TEST(StrokeTest, CameraBoxFramesTheTileTightlyCornersIncluded) {
  const Pixels p = draw(160, 128, [](Image& s) { StrokeRect(s, 112, 80, 17, 17, 1, kRed, false); });
  for (std::int64_t y = 0; y < 128; ++y) {
    for (std::int64_t x = 0; x < 160; ++x) {
      const bool column = (x == 111 || x == 128) && y >= 79 && y <= 96;
      const bool row = (y == 79 || y == 96) && x >= 111 && x <= 128;
      ASSERT_EQ(p.At(x, y), column || row ? kRed : kBackground) << x << "," << y;
    }
  }
}

TEST(StrokeTest, WideOutlineHasSquareCornersAndATooThickOneIsSolid) {
  // Outer edge 2 - 1.5 = 0.5 .. 10 + 1.5 = 11.5: pixels 0..10; hole 3.5 .. 8.5: 3..7.
  Pixels p = draw(16, 16, [](Image& s) { StrokeRect(s, 2, 2, 8, 8, 3, kRed, false); });
  for (std::int64_t y = 0; y < 16; ++y) {
    for (std::int64_t x = 0; x < 16; ++x) {
      const bool outer = x <= 10 && y <= 10;
      const bool hole = x >= 3 && x <= 7 && y >= 3 && y <= 7;
      ASSERT_EQ(p.At(x, y), outer && !hole ? kRed : kBackground) << x << "," << y;
    }
  }
  p = draw(16, 16, [](Image& s) { StrokeRect(s, 10, 10, -6, -6, 8, kRed, false); });
  expectCovers(p, {0, 0, 14, 14}, kRed, "solid");
}

TEST(StrokeTest, TranslucentColoursBlendOverWhatIsDrawn) {
  const Color grid{255, 255, 255, 63};
  const Pixels p = draw(20, 20, [&](Image& s) {
    StrokeLine(s, 8, 0, 8, 20, 2, grid, false);
    StrokeLine(s, 0, 8, 20, 8, 2, grid, false);
  });
  const Color once = over(grid, kBackground);
  EXPECT_TRUE(near(p.At(7, 2), once, 1));
  EXPECT_TRUE(near(p.At(2, 8), once, 1));
  // Where the lines cross, the colour is blended twice: brighter.
  EXPECT_TRUE(near(p.At(8, 8), over(grid, once), 1));
  EXPECT_GT(p.At(8, 8).b, once.b);
  EXPECT_EQ(p.At(6, 2), kBackground);
}

TEST(StrokeTest, SlantedAndSmoothedLines) {
  // A diagonal band 2 wide covers the pixels along it and none far from it.
  Pixels p = draw(20, 20, [](Image& s) { StrokeLine(s, 2, 2, 18, 18, 2, kRed, false); });
  for (int i = 3; i < 17; ++i) EXPECT_EQ(p.At(i, i), kRed) << i;
  EXPECT_EQ(p.At(2, 10), kBackground);
  EXPECT_EQ(p.At(1, 1), kBackground);  // flat end: nothing beyond the end point
  EXPECT_EQ(p.At(18, 18), kBackground);

  // Smoothed, a vertical band from 7.5 to 9.5 fills column 8 and half of
  // columns 7 and 9; its end at 4.5 half fills row 4.
  p = draw(20, 20, [](Image& s) { StrokeLine(s, 8.5f, 4.5f, 8.5f, 16, 2, kRed, true); });
  EXPECT_TRUE(near(p.At(8, 10), kRed, 1));
  EXPECT_TRUE(near(p.At(7, 10), over({255, 0, 0, 128}, kBackground), 2));
  EXPECT_TRUE(near(p.At(9, 10), over({255, 0, 0, 128}, kBackground), 2));
  EXPECT_EQ(p.At(6, 10), kBackground);
  EXPECT_EQ(p.At(8, 3), kBackground);
  EXPECT_TRUE(near(p.At(8, 4), over({255, 0, 0, 128}, kBackground), 2));
}

// A glyph cell of the atlas as it lands on the background.
void expectGlyph(const Pixels& p, int glyph, std::int64_t x, std::int64_t y) {
  const Image atlas = DebugFontAtlas();
  const Rect cell = DebugGlyphCell(glyph);
  for (std::int64_t dy = 0; dy < kDebugCellHeight; ++dy) {
    for (std::int64_t dx = 0; dx < kDebugCellWidth; ++dx) {
      const Color texel = atlas.At(cell.x0 + dx, cell.y0 + dy);
      ASSERT_TRUE(near(p.At(x + dx, y + dy), over(texel, kBackground), 1))
          << "glyph " << glyph << " at " << dx << "," << dy;
    }
  }
}

TEST(DebugTextTest, AtlasGlyphsAreWhiteWithAHalfBlackShadowInsideTheCell) {
  const Image atlas = DebugFontAtlas();
  ASSERT_EQ(atlas.Width(), 16 * kDebugCellWidth);
  ASSERT_EQ(atlas.Height(), 6 * kDebugCellHeight);
  for (int glyph = 0; glyph <= kReplacementGlyph; ++glyph) {
    const Rect cell = DebugGlyphCell(glyph);
    int ink = 0;
    for (std::int64_t y = cell.y0; y < cell.y1; ++y) {
      for (std::int64_t x = cell.x0; x < cell.x1; ++x) {
        const Color c = atlas.At(x, y);
        const bool inked = c == Color{255, 255, 255, 255};
        ink += inked;
        const bool inkAbove =
            x > cell.x0 && y > cell.y0 && atlas.At(x - 1, y - 1) == Color{255, 255, 255, 255};
        if (inked) {
          // The shadow of the last column and row would leave the cell.
          ASSERT_TRUE(x < cell.x1 - 1 && y < cell.y1 - 1) << glyph;
        } else {
          ASSERT_EQ(c, (inkAbove ? Color{0, 0, 0, 128} : Color{})) << glyph;
        }
      }
    }
    EXPECT_EQ(ink > 0, glyph != 0) << "glyph " << glyph << " (space has no ink)";
  }
}

TEST(DebugTextTest, CellsStartOnePixelRightAndLineFeedsReturnToTheFirstCell) {
  const Pixels p = draw(40, 40, [](Image& s) { DebugPrintAt(s, "A-\n7", 3, 2); });
  expectGlyph(p, 'A' - 32, 4, 2);
  expectGlyph(p, '-' - 32, 10, 2);
  expectGlyph(p, '7' - 32, 4, 18);
  EXPECT_EQ(p.At(3, 5), kBackground);  // the column left of the first cell
}

TEST(DebugTextTest, CharactersOutsideTheFontDrawTheReplacementGlyph) {
  // A two-byte and a four-byte code point, a tab, DEL, a lone continuation
  // byte and a truncated sequence at the end: one replacement cell each.
  const std::string text =
      "a\xC3\xA9"
      "b\xF0\x9F\x98\x80\t\x7F\x80\xE2\x82";
  const Pixels p = draw(120, 20, [&](Image& s) { DebugPrintAt(s, text, -1, 0); });
  const int cells[] = {'a' - 32,          kReplacementGlyph, 'b' - 32,          kReplacementGlyph,
                       kReplacementGlyph, kReplacementGlyph, kReplacementGlyph, kReplacementGlyph};
  for (std::size_t i = 0; i < std::size(cells); ++i) {
    expectGlyph(p, cells[i], static_cast<std::int64_t>(i) * kDebugCellWidth, 0);
  }
  EXPECT_EQ(p.At(std::size(cells) * kDebugCellWidth + 2, 8), kBackground);
}

TEST(BatchTest, AFrameBiggerThanOneBatchIsDrawnWholeInOrder) {
  // 200 x 200 single-pixel quads, then a line over them: several batches.
  std::vector<std::uint8_t> white = {255, 255, 255, 255};
  const Image dot = Image::FromRGBA(1, 1, white);
  std::int64_t calls = 0;
  const Pixels p = draw(
      200, 200,
      [&](Image& s) {
        DrawImageOptions op;
        for (int y = 0; y < 200; ++y) {
          for (int x = 0; x < 200; ++x) {
            op.geoM = {};
            op.geoM.Translate(x, y);
            s.DrawImage(dot, op);
          }
        }
        StrokeLine(s, 0, 100.5f, 200, 100.5f, 1, kRed, false);
      },
      &calls);
  EXPECT_GT(calls, 2);
  for (std::int64_t y = 0; y < 200; ++y) {
    for (std::int64_t x = 0; x < 200; ++x) {
      ASSERT_EQ(p.At(x, y), y == 100 ? kRed : Color({255, 255, 255, 255})) << x << "," << y;
    }
  }
}

}  // namespace
}  // namespace qtree::engine
