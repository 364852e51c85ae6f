// The zoomed view on the real renderer, hidden, read back pixel by pixel and compared with a
// plain model of the picture rule computed from the floor's rows and the floor sheet.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "assets/assets.hpp"
#include "configuration/configuration.hpp"
#include "game/game.hpp"
#include "game/test_settings.hpp"
#include "log/log.hpp"

namespace qtree::game {
namespace {

using configuration::Global;
using engine::Color;
using engine::Key;
using engine::Keys;
using engine::KeySet;

constexpr std::int64_t kTile = 16;
constexpr Color kBlack{0, 0, 0, 255}, kWhite{255, 255, 255, 255}, kRed{255, 40, 40, 255};

Color mean4(Color a, Color b, Color c, Color d) {
  const auto m = [](int p, int q, int r, int s) {
    return static_cast<std::uint8_t>((p + q + r + s + 2) / 4);
  };
  return {m(a.r, b.r, c.r, d.r), m(a.g, b.g, c.g, d.g), m(a.b, b.b, c.b, d.b),
          m(a.a, b.a, c.a, d.a)};
}

// The rule, from the rows and the sheet: each level halves a tile by rounded 2 x 2 means, the
// odd last row and column left out, down to a pixel; deeper, a block is the mean of its quarters.
struct Model {
  std::vector<std::string> rows;  // '0' to '9' a cell
  // mips[level][value]: side x side pixels.
  std::vector<std::vector<std::vector<Color>>> mips;
  std::vector<std::int64_t> sides;
  std::int64_t pixelLevel = 0;

  explicit Model(const std::string& text) {
    std::string row;
    for (char c : text) {
      if (c == '\n') {
        rows.push_back(row);
        row.clear();
      } else {
        row += c >= '0' && c <= '9' ? c : '0';
      }
    }
    std::int64_t side = kTile;
    std::vector<std::vector<Color>> level(10);
    for (std::int64_t v = 0; v < 10; ++v) {
      // Only a tile wholly on the sheet draws; its pixels over the cleared screen.
      if ((v + 1) * kTile > assets::FloorImage.Width()) continue;
      for (std::int64_t y = 0; y < kTile; ++y) {
        for (std::int64_t x = 0; x < kTile; ++x) {
          const Color c = assets::FloorImage.At(v * kTile + x, y);
          const auto over = [&](std::uint8_t ch) {
            return static_cast<std::uint8_t>((ch * c.a + 127) / 255);
          };
          level[static_cast<std::size_t>(v)].push_back({over(c.r), over(c.g), over(c.b), 255});
        }
      }
    }
    mips.push_back(level);
    sides.push_back(side);
    while (side > 1) {
      const std::int64_t half = side / 2;
      std::vector<std::vector<Color>> next(10);
      for (std::size_t v = 0; v < 10; ++v) {
        if (level[v].empty()) continue;
        for (std::int64_t y = 0; y < half; ++y) {
          for (std::int64_t x = 0; x < half; ++x) {
            const auto at = [&](std::int64_t i, std::int64_t j) {
              return level[v][static_cast<std::size_t>(j * side + i)];
            };
            next[v].push_back(mean4(at(2 * x, 2 * y), at(2 * x + 1, 2 * y), at(2 * x, 2 * y + 1),
                                    at(2 * x + 1, 2 * y + 1)));
          }
        }
      }
      level = next;
      side = half;
      mips.push_back(level);
      sides.push_back(side);
    }
    pixelLevel = static_cast<std::int64_t>(mips.size()) - 1;
  }

  std::int64_t cell(std::int64_t x, std::int64_t y) const {
    if (y < 0 || y >= static_cast<std::int64_t>(rows.size()) || x < 0 ||
        x >= static_cast<std::int64_t>(rows[static_cast<std::size_t>(y)].size())) {
      return -1;
    }
    return rows[static_cast<std::size_t>(y)][static_cast<std::size_t>(x)] - '0';
  }
  std::int64_t width() const {
    std::int64_t w = 0;
    for (const auto& r : rows) w = std::max<std::int64_t>(w, static_cast<std::int64_t>(r.size()));
    return w;
  }
  Color tilePixel(std::int64_t value, std::int64_t level, std::int64_t i, std::int64_t j) const {
    if (value < 0) return kBlack;
    const auto& tile = mips[static_cast<std::size_t>(level)][static_cast<std::size_t>(value)];
    if (tile.empty()) return kBlack;
    return tile[static_cast<std::size_t>(j * sides[static_cast<std::size_t>(level)] + i)];
  }
  Color block(std::int64_t x, std::int64_t y, int shift) const {
    const std::int64_t side = std::int64_t{1} << shift;
    // Wholly off the rows: black, as every mean of black is.
    if (x >= width() || y >= static_cast<std::int64_t>(rows.size()) || x + side <= 0 ||
        y + side <= 0) {
      return kBlack;
    }
    if (shift == 0) return tilePixel(cell(x, y), pixelLevel, 0, 0);
    const std::int64_t h = side / 2;
    return mean4(block(x, y, shift - 1), block(x + h, y, shift - 1), block(x, y + h, shift - 1),
                 block(x + h, y + h, shift - 1));
  }
  // Level pixel (X, Y) at `level`.
  Color pixel(std::int64_t level, std::int64_t x, std::int64_t y) const {
    if (level <= pixelLevel) {
      const std::int64_t c = sides[static_cast<std::size_t>(level)];
      const auto div = [c](std::int64_t a) { return a >= 0 ? a / c : -((-a + c - 1) / c); };
      const std::int64_t cx = div(x), cy = div(y);
      return tilePixel(cell(cx, cy), level, x - cx * c, y - cy * c);
    }
    const int shift = static_cast<int>(level - pixelLevel);
    return block(x * (std::int64_t{1} << shift), y * (std::int64_t{1} << shift), shift);
  }
  // The level pixel where cell x begins (rounded up for an end at a deep level).
  std::int64_t at(std::int64_t level, std::int64_t x, bool end = false) const {
    if (level <= pixelLevel) return x * sides[static_cast<std::size_t>(level)];
    const std::int64_t side = std::int64_t{1} << (level - pixelLevel);
    const std::int64_t q = x >= 0 ? x / side : -((-x + side - 1) / side);
    return end && q * side != x ? q + 1 : q;
  }
};

struct Frame {
  std::int64_t level = 0, originX = 0, originY = 0;
  engine::Pixels pixels;
};

// Runs a tick a frame with input(tick), keeping every frame with the zoom as it was drawn.
std::vector<Frame> run(Game& game, std::int64_t frames,
                       std::function<engine::InputState(std::int64_t)> input) {
  std::vector<Frame> out;
  auto frame = std::make_shared<std::int64_t>(0);
  engine::RunOptions options;
  options.hidden = true;
  options.clock = [frame] { return static_cast<double>(*frame) / engine::kTicksPerSecond; };
  options.input = input;
  options.afterFrame = [&, frame, frames](const engine::FrameReport& report) {
    Frame f;
    f.level = game.zoom.level;
    game.zoom.Origin(game, f.originX, f.originY);
    f.pixels = report.readScreen();
    out.push_back(std::move(f));
    return ++*frame < frames;
  };
  EXPECT_EQ(engine::RunGame(game, options), std::nullopt);
  return out;
}

// The view as the model draws it: the picture, the level-0 view's outline, the marker.
// With the mouse at (mouseX, mouseY) over the view (a level where a cell is 3 pixels or more),
// edit mode's outline of the cell there on top.
void expectView(const Model& model, const Game& game, const Frame& f, std::int64_t mouseX = -1,
                std::int64_t mouseY = -1) {
  const std::int64_t width = Global.NumTileX * kTile, height = Global.NumTileY * kTile;
  std::vector<Color> expected(static_cast<std::size_t>(width * height));
  const auto put = [&](std::int64_t x0, std::int64_t y0, std::int64_t x1, std::int64_t y1,
                       Color c) {
    for (std::int64_t y = std::max<std::int64_t>(y0, 0); y < std::min(y1, height); ++y) {
      for (std::int64_t x = std::max<std::int64_t>(x0, 0); x < std::min(x1, width); ++x) {
        expected[static_cast<std::size_t>(y * width + x)] = c;
      }
    }
  };
  for (std::int64_t j = 0; j < height; ++j) {
    for (std::int64_t i = 0; i < width; ++i) {
      expected[static_cast<std::size_t>(j * width + i)] =
          model.pixel(f.level, f.originX + i, f.originY + j);
    }
  }
  const std::int64_t vx = game.camera.X - Global.ScreenCenterTileX;
  const std::int64_t vy = game.camera.Y - Global.ScreenCenterTileY;
  std::int64_t x0 = model.at(f.level, vx) - f.originX;
  std::int64_t y0 = model.at(f.level, vy) - f.originY;
  std::int64_t x1 = model.at(f.level, vx + Global.NumTileX, true) - f.originX;
  std::int64_t y1 = model.at(f.level, vy + Global.NumTileY, true) - f.originY;
  // Never narrower than 11 pixels, centred where it lies.
  for (auto [a, b] : {std::pair<std::int64_t*, std::int64_t*>{&x0, &x1}, {&y0, &y1}}) {
    if (*b - *a < 11) {
      *a -= (11 - (*b - *a)) / 2;
      *b = *a + 11;
    }
  }
  std::int64_t cx0 = model.at(f.level, game.character.X) - f.originX;
  std::int64_t cy0 = model.at(f.level, game.character.Y) - f.originY;
  std::int64_t side = model.at(f.level, game.character.X + 1, true) - f.originX - cx0;
  if (side < 3) {
    cx0 -= 1;
    cy0 -= 1;
    side = 3;
  }
  put(cx0 - 2, cy0 - 2, cx0 + side + 2, cy0 + side + 2, kBlack);
  put(cx0 - 1, cy0 - 1, cx0 + side + 1, cy0 + side + 1, kWhite);
  put(cx0, cy0, cx0 + side, cy0 + side, kRed);
  // The level-0 view's outline over the marker.
  put(x0, y0, x1, y0 + 1, kWhite);
  put(x0, y1 - 1, x1, y1, kWhite);
  put(x0, y0, x0 + 1, y1, kWhite);
  put(x1 - 1, y0, x1, y1, kWhite);
  if (mouseX >= 0) {
    const std::int64_t c = model.sides[static_cast<std::size_t>(f.level)];
    const auto snap = [c](std::int64_t origin, std::int64_t at) {
      const std::int64_t p = origin + at;
      return (p >= 0 ? p / c : -((-p + c - 1) / c)) * c - origin;
    };
    const std::int64_t mx = snap(f.originX, mouseX), my = snap(f.originY, mouseY);
    constexpr Color kYellow{255, 255, 0, 255};
    put(mx, my, mx + c, my + 1, kYellow);
    put(mx, my + c - 1, mx + c, my + c, kYellow);
    put(mx, my, mx + 1, my + c, kYellow);
    put(mx + c - 1, my, mx + c, my + c, kYellow);
  }
  std::int64_t wrong = 0;
  for (std::int64_t y = 0; y < height; ++y) {
    for (std::int64_t x = 0; x < width; ++x) {
      const Color want = expected[static_cast<std::size_t>(y * width + x)];
      const Color got = f.pixels.At(x, y);
      if (got != want && ++wrong <= 3) {
        ADD_FAILURE() << "level " << f.level << " pixel (" << x << ", " << y << "): got "
                      << int(got.r) << "," << int(got.g) << "," << int(got.b) << " want "
                      << int(want.r) << "," << int(want.g) << "," << int(want.b);
      }
    }
  }
  EXPECT_EQ(wrong, 0) << "level " << f.level;
}

class ZoomGlTest : public ::testing::TestWithParam<std::int64_t> {
 protected:
  void SetUp() override {
    assets::Load();
    saved_ = Global;
    path_ = testing::TempDir() + "zoom_gl_" + std::to_string(getpid()) + ".txt";
    log::SetSinkForTesting([](std::string_view) {});
  }
  void TearDown() override {
    Global = saved_;
    std::remove(path_.c_str());
    log::SetSinkForTesting({});
  }
  // An 8 x 6 view of 16-pixel tiles (128 x 96), the camera still.
  void Start(const std::string& text) {
    std::ofstream(path_, std::ios::binary) << text;
    UseFloorSettings(GetParam(), path_, 0);
    Global.NumTileX = 8;
    Global.NumTileY = 6;
    configuration::setComputedFields();
    game_ = std::make_unique<Game>();
    game_->Init(floor::Diagnostics::Skip);
  }
  configuration::Configuration saved_;
  std::string path_;
  std::unique_ptr<Game> game_;
};

INSTANTIATE_TEST_SUITE_P(FileAndQuadtreeFloors, ZoomGlTest, ::testing::Values(1, 2),
                         [](const auto& info) { return info.param == 1 ? "File" : "Quadtree"; });

// E first, so that the band's text lies below the view; then - level by level to the deepest,
// each level's frame the model's, centred on the camera.
TEST_P(ZoomGlTest, EveryLevelIsThePictureRuleCentredOnTheCamera) {
  struct Case {
    std::string floor, what;
  } cases[] = {
      {"0123456789\n01\n\n4321x0\n98765\n3\n", "ragged rows, no-tile cells, values 5 to 9"},
      {"3\n", "one cell"},
      {std::string(300, '1') + "0123401234\n20\n", "a square far larger than its rows"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Start(c.floor);
    const Model model(c.floor);
    const std::int64_t deepest = game_->zoom.MaxLevel(*game_);
    ASSERT_GE(deepest, model.pixelLevel);
    // Tick 0: E; then - in every other tick.
    const auto frames = run(*game_, 2 + 2 * deepest, [](std::int64_t tick) {
      engine::InputState in;
      in.cursorX = in.cursorY = -100;
      if (tick == 0) in.held = Keys({Key::E});
      if (tick >= 2 && tick % 2 == 0) in.held = Keys({Key::Minus});
      return in;
    });
    ASSERT_EQ(frames.size(), static_cast<std::size_t>(2 + 2 * deepest));
    for (std::int64_t level = 1; level <= deepest; ++level) {
      // The frame after the level's first: the file floor's first deep level builds its tree
      // in the tick after a frame said so.
      const Frame& f = frames[static_cast<std::size_t>(2 * level + 1)];
      ASSERT_EQ(f.level, level);
      // Centred: the camera's cell (its block) where level 0 has it.
      EXPECT_EQ(f.originX, model.at(level, game_->camera.X) - Global.ScreenCenterTileX * kTile);
      EXPECT_EQ(f.originY, model.at(level, game_->camera.Y) - Global.ScreenCenterTileY * kTile);
      expectView(model, *game_, f);
    }
  }
}

// A middle drag pans, as far as a view off the floor, which shows black but for the outline and
// the marker where they fall; idle frames after it are the same frame.
TEST_P(ZoomGlTest, APanIsThePictureRuleFromThePannedOrigin) {
  const std::string text = "0123401234\n4321043210\n22\n";
  Start(text);
  const Model model(text);
  const auto frames = run(*game_, 14, [](std::int64_t tick) {
    engine::InputState in;
    in.cursorX = in.cursorY = 50;
    if (tick == 0) in.held = Keys({Key::E});
    if (tick == 2 || tick == 4) in.held = Keys({Key::Minus});
    // A drag by (-37, -20), back by (17, 30), then on off the floor's bottom right.
    if (tick >= 6 && tick <= 11) in.held = Keys({Key::MouseMiddle});
    if (tick == 7) in.cursorX = 13, in.cursorY = 30;
    if (tick == 8) in.cursorX = 30, in.cursorY = 60;
    if (tick >= 9) in.cursorX = -500, in.cursorY = -500;
    return in;
  });
  ASSERT_EQ(frames.size(), 14u);
  const Frame& before = frames[5];
  ASSERT_EQ(before.level, 2);
  const Frame& panned = frames[7];
  EXPECT_EQ(panned.originX, before.originX + 37);
  EXPECT_EQ(panned.originY, before.originY + 20);
  expectView(model, *game_, panned, 13, 30);
  // The picture moves with the pan, what comes into view drawn anew, both ways.
  const Frame& back = frames[8];
  EXPECT_EQ(back.originX, panned.originX - 17);
  EXPECT_EQ(back.originY, panned.originY - 30);
  expectView(model, *game_, back, 30, 60);
  // Far off: kept a view's size beyond the floor's end, every pixel black.
  const Frame& off = frames[10];
  // The floor's end: the file floor's widest row by its rows, the quadtree's square.
  const bool tree = GetParam() == 2;
  EXPECT_EQ(off.originX, model.at(2, tree ? 16 : model.width(), true));
  EXPECT_EQ(off.originY, model.at(2, tree ? 16 : 3, true));
  expectView(model, *game_, off);
  for (std::int64_t y = 0; y < 96; ++y) {
    for (std::int64_t x = 0; x < 128; ++x) ASSERT_EQ(off.pixels.At(x, y), kBlack);
  }
  EXPECT_EQ(frames[13].pixels.rgba, off.pixels.rgba);
}

}  // namespace
}  // namespace qtree::game

namespace qtree::game {
namespace {

// T at a level where a cell is 2 pixels: the leaves 4 pixels wide or more have their top and
// left edges drawn, the smaller ones inside a node of 4 pixels are left to its colour.
TEST_P(ZoomGlTest, TheTreeViewOutlinesTheLeavesAtLeastFourPixelsWide) {
  if (GetParam() == 1) GTEST_SKIP() << "the same tree as the quadtree floor's";
  // An 8 x 8 floor of grass but sand at (7, 7): leaves of 4, of 2 and, around (7, 7), of 1.
  const std::string text =
      "00000000\n00000000\n00000000\n00000000\n"
      "00000000\n00000000\n00000000\n00000001\n";
  Start(text);
  const auto frames = run(*game_, 10, [](std::int64_t tick) {
    engine::InputState in;
    in.cursorX = in.cursorY = -100;
    if (tick == 0) in.held = Keys({Key::E});
    if (tick == 2) in.held = Keys({Key::T});
    if (tick >= 4 && tick % 2 == 0) in.held = Keys({Key::Minus});
    return in;
  });
  ASSERT_EQ(frames.size(), 10u);
  const Frame& f = frames[9];
  ASSERT_EQ(f.level, 3);
  const auto at = [&](std::int64_t x, std::int64_t y) {
    return f.pixels.At(x - f.originX, y - f.originY);
  };
  constexpr Color kMagenta{255, 0, 255, 255};
  EXPECT_EQ(at(8, 0), kMagenta) << "the top-right quarter's corner";
  EXPECT_EQ(at(9, 0), kMagenta) << "its top edge";
  EXPECT_EQ(at(0, 11), kMagenta) << "the bottom-left quarter's left edge";
  EXPECT_NE(at(3, 11), kMagenta) << "inside it";
  EXPECT_EQ(at(12, 9), kMagenta) << "the 2 x 2 leaf at (6, 4)";
  EXPECT_NE(at(14, 13), kMagenta) << "between the 1-cell leaves of (6, 6)";
  EXPECT_NE(at(12, 13), kMagenta) << "the 2 x 2 node of (6, 6), not a leaf";
  EXPECT_EQ(at(15, 3), kMagenta) << "the tree's far edge";
}

}  // namespace
}  // namespace qtree::game
