// Edit mode's band on the real renderer, hidden, read back pixel by pixel.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "assets/assets.hpp"
#include "configuration/configuration.hpp"
#include "game/bands.hpp"
#include "game/game.hpp"
#include "game/test_frames.hpp"
#include "game/test_settings.hpp"

namespace qtree::game {
namespace {

using configuration::Global;
using engine::Key;
using engine::Pixels;

// E lengthens the logical screen from the next frame on (Layout comes before the frame's
// ticks): the view is drawn as without edit mode, every pixel of it, and the band lies below.
// With the tree view and the help on as well, neither lies over the view either.
TEST(EditBandTest, TheBandLiesBelowTheViewWhichShowsEveryPixelAsWithoutIt) {
  assets::Load();
  struct Case {
    std::vector<engine::KeySet> keys;
    std::string what;
  } cases[] = {
      {{engine::Keys({Key::E}), {}, {}}, "E"},
      {{engine::Keys({Key::E, Key::T, Key::H}), {}, {}}, "E, T and H"},
  };
  for (const auto& [tilesX, tilesY] : {std::pair<std::int64_t, std::int64_t>{20, 15}, {8, 6}}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::to_string(tilesX) + " x " + std::to_string(tilesY) + ", " + c.what);
      UseGridSettings(tilesX, tilesY);
      const std::int64_t width = Global.ScreenWidth, height = Global.ScreenHeight;
      Game plain;
      plain.Init();
      const std::vector<Pixels> without = RunFrames(plain, {{}, {}, {}});
      Game game;
      game.Init();
      const std::vector<Pixels> frames = RunFrames(game, c.keys);
      ASSERT_EQ(frames.size(), 3u);
      ASSERT_EQ(without.size(), 3u);
      EXPECT_EQ(frames[0].height, height) << "the first frame was laid out before E";
      const Bands bands = Bands::Of(game);
      const Pixels& with = frames[2];
      ASSERT_EQ(with.width, bands.screenWidth);
      ASSERT_EQ(with.height, bands.screenHeight);
      ASSERT_GE(with.height, height + Bands::kSwatchesHeight + 2 * 16);
      for (std::int64_t y = 0; y < height; ++y) {
        for (std::int64_t x = 0; x < width; ++x) {
          ASSERT_EQ(with.At(x, y), without[2].At(x, y)) << x << "," << y;
        }
      }
      // The band's swatches: grass in the first, where no digit is drawn.
      const engine::Color grass = assets::FloorImage.At(1 + 12, 1 + 12);
      EXPECT_EQ(with.At(2 + 12, bands.edit.y0 + 2 + 12), grass);
    }
  }
}

}  // namespace
}  // namespace qtree::game
