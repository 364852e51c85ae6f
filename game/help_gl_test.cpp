// The help band on the real renderer, hidden, read back pixel by pixel.
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <memory>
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
using engine::Color;
using engine::Key;
using engine::Pixels;

// One frame of one tick per entry of `keys`; returns each frame's pixels.
std::vector<Pixels> run(Game& game, std::vector<engine::KeySet> keys) {
  return RunFrames(game, std::move(keys));
}

// The examples' view holds 15 rows: the keys take two pages there, H showing the next.
TEST(HelpTest, HDrawsTheKeysBandPageByPageAndTheLastHGivesBackThePlainFrame) {
  assets::Load();
  UseGridSettings(20, 15);  // 320 x 240 pixels, the examples' view
  const engine::KeySet h = engine::Keys({Key::H});
  Game plain;
  plain.Init();
  const std::vector<Pixels> without = run(plain, {{}, {}, {}, {}, {}, {}});
  Game game;
  game.Init();
  const std::vector<Pixels> frames = run(game, {h, {}, h, {}, h, {}});
  ASSERT_EQ(frames.size(), 6u);
  ASSERT_EQ(without.size(), 6u);

  // The first page: a key's line a row, all the view's rows, the last "more: H", on a band in
  // the bottom-left corner.
  const Band band = Help::HelpBand();
  ASSERT_EQ(band.count, 15);
  ASSERT_EQ(band.lines, 14);
  ASSERT_EQ(band.rows[14].text, Bands::kMore);
  ASSERT_EQ(Help::HelpBand(1).count, static_cast<std::int64_t>(std::size(kHelpLines)) - 14);
  const std::int64_t top = 240 - band.count * 16, right = band.Width();
  EXPECT_EQ(right, 6 * 38 + 2);  // "Arrow keys: walk, hold to keep walking"
  for (const std::size_t i : {std::size_t{0}, std::size_t{1}}) {
    SCOPED_TRACE("frame " + std::to_string(i));
    const Pixels& with = frames[i];
    const Pixels& before = without[i];
    ASSERT_EQ(with.width, before.width);
    ASSERT_EQ(with.height, before.height);
    std::int64_t changed = 0;
    for (std::int64_t y = 0; y < with.height; ++y) {
      for (std::int64_t x = 0; x < with.width; ++x) {
        if (x < right && y >= top) {
          changed += with.At(x, y) != before.At(x, y) ? 1 : 0;
        } else {
          ASSERT_EQ(with.At(x, y), before.At(x, y)) << x << "," << y;
        }
      }
    }
    // The band darkens what it covers; glyphs light some of it.
    EXPECT_GT(2 * changed, right * (240 - top));
    const Color under = before.At(right - 1, top), shown = with.At(right - 1, top);
    EXPECT_NEAR(shown.r, (under.r * 95 + 127) / 255, 1);
    EXPECT_NEAR(shown.g, (under.g * 95 + 127) / 255, 1);
  }
  EXPECT_NE(frames[2].rgba, frames[1].rgba) << "the second page";
  EXPECT_EQ(frames[2].rgba, frames[3].rgba);
  EXPECT_EQ(frames[4].rgba, without[4].rgba);
  EXPECT_EQ(frames[5].rgba, without[5].rgba);
  EXPECT_FALSE(game.help.on);
}

}  // namespace
}  // namespace qtree::game
