// The floor drawn by the real renderer on a hidden window, read back pixel by
// pixel and compared with the floor sheet itself.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "assets/assets.hpp"
#include "configuration/configuration.hpp"
#include "engine/run.hpp"
#include "floor/floor.hpp"

namespace qtree::floor {
namespace {

using configuration::Global;
using engine::Color;

// Shows what a cell left untouched looks like: the screen is painted with it
// before the floor is drawn.
constexpr Color kMarker{255, 0, 255, 255};

// Paints the marker, then the floor; one frame.
class FloorGame : public engine::Game {
 public:
  FloorGame(const Floor& floor, std::int64_t width, std::int64_t height)
      : floor_(floor), width_(width), height_(height) {
    std::vector<std::uint8_t> rgba;
    for (std::int64_t i = 0; i < width * height; ++i) {
      rgba.insert(rgba.end(), {kMarker.r, kMarker.g, kMarker.b, kMarker.a});
    }
    marker_ = engine::Image::FromRGBA(width, height, std::move(rgba));
  }
  engine::Error Update() override { return std::nullopt; }
  void Draw(engine::Image& screen) override {
    screen.DrawImage(marker_, {});
    floor_.Draw(screen);
  }
  void Layout(std::int64_t, std::int64_t, std::int64_t& w, std::int64_t& h) override {
    w = width_;
    h = height_;
  }

 private:
  const Floor& floor_;
  std::int64_t width_, height_;
  engine::Image marker_;
};

struct Frame {
  engine::Pixels pixels;
  std::int64_t drawCalls = 0;
};

Frame DrawOnce(const Floor& floor, std::int64_t width, std::int64_t height) {
  FloorGame game(floor, width, height);
  Frame frame;
  engine::RunOptions options;
  options.hidden = true;
  options.clock = [] { return 0.0; };
  options.input = [](std::int64_t) { return engine::InputState{}; };
  options.afterFrame = [&](const engine::FrameReport& report) {
    frame.pixels = report.readScreen();
    frame.drawCalls = report.drawCalls;
    return false;
  };
  const engine::Error error = engine::RunGame(game, options);
  EXPECT_EQ(error, std::nullopt) << error.value_or("");
  return frame;
}

// What screen pixel (x, y) must show: the sheet pixel that the cell's
// TileSize square maps there, or the marker where that square leaves the
// 80 x 16 sheet or the cell holds -1.
Color Expected(const quadtree::Rows& content, std::int64_t tileSize, std::int64_t x,
               std::int64_t y) {
  const std::int64_t v = content[y / tileSize][x / tileSize];
  if (v == -1) return kMarker;
  const std::int64_t sheetX = v * tileSize + x % tileSize;
  const std::int64_t sheetY = y % tileSize;
  const engine::Image& sheet = assets::FloorImage;
  if (sheetX < 0 || sheetX >= sheet.Width() || sheetY >= sheet.Height()) return kMarker;
  return sheet.At(sheetX, sheetY);
}

struct DrawCase {
  std::string name;
  std::int64_t tileSize;
  quadtree::Rows content;
};

void PrintTo(const DrawCase& c, std::ostream* os) { *os << c.name; }

class FloorDrawTest : public ::testing::TestWithParam<DrawCase> {
 protected:
  static void SetUpTestSuite() { assets::Load(); }
  void SetUp() override { saved_ = Global; }
  void TearDown() override { Global = saved_; }
  configuration::Configuration saved_;
};

TEST_P(FloorDrawTest, CellsShowTheirSheetTiles) {
  const DrawCase& c = GetParam();
  Global.TileSize = c.tileSize;
  Floor floor;
  floor.content = c.content;
  const auto rows = static_cast<std::int64_t>(c.content.size());
  const auto cells = static_cast<std::int64_t>(c.content[0].size());
  const Frame frame = DrawOnce(floor, cells * c.tileSize, rows * c.tileSize);
  ASSERT_EQ(frame.pixels.width, cells * c.tileSize);
  ASSERT_EQ(frame.pixels.height, rows * c.tileSize);
  std::int64_t wrong = 0;
  for (std::int64_t y = 0; y < frame.pixels.height; ++y) {
    for (std::int64_t x = 0; x < frame.pixels.width; ++x) {
      const Color want = Expected(c.content, c.tileSize, x, y);
      const Color got = frame.pixels.At(x, y);
      if (got != want && ++wrong <= 5) {
        ADD_FAILURE() << "pixel (" << x << ", " << y << ") of cell (" << x / c.tileSize << ", "
                      << y / c.tileSize << "): got " << +got.r << "," << +got.g << "," << +got.b
                      << "," << +got.a << " want " << +want.r << "," << +want.g << "," << +want.b
                      << "," << +want.a;
      }
    }
  }
  EXPECT_EQ(wrong, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FloorDrawTest,
    ::testing::Values(
        // Every tile, no-tile cells beside drawn ones, and 5 (beyond the sheet).
        DrawCase{"AllTilesAtSixteen", 16, {{0, 1, 2, 3, 4}, {-1, 4, -1, 5, 0}, {3, 3, 9, -1, 2}}},
        // Squares of 32 cut across two sheet tiles, clipped to the sheet's
        // 16 rows; 3 and 4 start beyond it and draw nothing.
        DrawCase{"ClippedAtThirtyTwo", 32, {{1, -1, 4}, {0, 2, 3}}},
        DrawCase{"SmallTiles", 5, {{0, 1, 2, 3}, {15, 16, -1, 4}}}),
    [](const auto& info) { return info.param.name; });

TEST_F(FloorDrawTest, FullViewIsAHandfulOfDrawCalls) {
  Global.TileSize = 16;
  Floor floor;
  floor.content.assign(48, std::vector<std::int64_t>(64));
  for (std::size_t y = 0; y < 48; ++y) {
    for (std::size_t x = 0; x < 64; ++x)
      floor.content[y][x] = static_cast<std::int64_t>((x + y) % 5);
  }
  const Frame frame = DrawOnce(floor, 64 * 16, 48 * 16);
  // The marker is one texture, the sheet another.
  EXPECT_LE(frame.drawCalls, 3);
  EXPECT_EQ(frame.pixels.At(16 + 3, 7), assets::FloorImage.At(16 + 3, 7));
}

}  // namespace
}  // namespace qtree::floor
