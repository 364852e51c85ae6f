#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "configuration/configuration.hpp"

namespace qtree::configuration {
namespace {

Configuration usable() {
  return {.NumTileX = 10, .NumTileY = 8, .TileSize = 16, .NumCharacterAnimImages = 4};
}

struct Check {
  const char* name;
  Configuration config;
  const char* message;  // nullptr: usable
};

void PrintTo(const Check& c, std::ostream* os) { *os << c.name; }

Configuration with(void (*change)(Configuration&)) {
  Configuration c = usable();
  change(c);
  return c;
}

class ValidateTest : public ::testing::TestWithParam<Check> {};

TEST_P(ValidateTest, NamesTheFieldItsValueAndTheRange) {
  const auto problem = Validate(GetParam().config);
  if (GetParam().message == nullptr) {
    EXPECT_EQ(problem, std::nullopt);
  } else {
    EXPECT_EQ(problem, std::optional<std::string>(GetParam().message));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ValidateTest,
    ::testing::Values(
        Check{"Usable", usable(), nullptr},
        Check{"SmallestUsable",
              {.NumTileX = 1, .NumTileY = 1, .TileSize = 1, .NumCharacterAnimImages = 1},
              nullptr},
        Check{"AnimImagesEqualToTileSize",
              with([](Configuration& c) { c.NumCharacterAnimImages = 16; }), nullptr},
        Check{"OtherFieldsUnchecked", with([](Configuration& c) {
                c.NumFramePerCharacterAnimImage = -5;
                c.CameraMode = 7;
                c.FloorKind = -1;
              }),
              nullptr},
        Check{"NegativeDebugPanelThatStillLeavesAScreen",
              with([](Configuration& c) { c.NumTileForDebug = -9; }), nullptr},
        Check{"AllZero", {}, "NumTileX is 0, but it must be at least 1"},
        Check{"NumTileYNegative", with([](Configuration& c) { c.NumTileY = -3; }),
              "NumTileY is -3, but it must be at least 1"},
        Check{"TileSizeZero", with([](Configuration& c) { c.TileSize = 0; }),
              "TileSize is 0, but it must be at least 1"},
        Check{"AnimImagesZero", with([](Configuration& c) { c.NumCharacterAnimImages = 0; }),
              "NumCharacterAnimImages is 0, but it must be from 1 to TileSize (16)"},
        Check{"AnimImagesAboveTileSize",
              with([](Configuration& c) { c.NumCharacterAnimImages = 17; }),
              "NumCharacterAnimImages is 17, but it must be from 1 to TileSize (16)"},
        Check{"ScreenWidthOverflows", with([](Configuration& c) { c.NumTileX = INT64_C(1) << 60; }),
              "NumTileX is 1152921504606846976 with TileSize 16, but the screen width NumTileX * "
              "TileSize must be at most 9223372036854775807"},
        Check{"ScreenHeightOverflows",
              with([](Configuration& c) { c.NumTileY = INT64_C(1) << 60; }),
              "NumTileY is 1152921504606846976 with TileSize 16, but the screen height NumTileY * "
              "TileSize must be at most 9223372036854775807"},
        Check{"DebugWidthNotPositive", with([](Configuration& c) { c.NumTileForDebug = -10; }),
              "NumTileForDebug is -10 with NumTileX 10 and TileSize 16, but the debug-mode screen "
              "width (NumTileX + NumTileForDebug) * TileSize must be from 1 to "
              "9223372036854775807"},
        Check{"DebugWidthOverflows",
              with([](Configuration& c) { c.NumTileForDebug = INT64_C(1) << 59; }),
              "NumTileForDebug is 576460752303423488 with NumTileX 10 and TileSize 16, but the "
              "debug-mode screen width (NumTileX + NumTileForDebug) * TileSize must be from 1 to "
              "9223372036854775807"},
        Check{"DebugPanelProductOverflowsNegatively",
              with([](Configuration& c) { c.NumTileForDebug = INT64_MIN; }),
              "NumTileForDebug is -9223372036854775808 with NumTileX 10 and TileSize 16, but the "
              "debug-mode screen width (NumTileX + NumTileForDebug) * TileSize must be from 1 to "
              "9223372036854775807"},
        Check{"DebugHeightOverflows", with([](Configuration& c) {
                c.NumTileY = INT64_MAX / 16;
                c.NumTileForDebug = 0;
              }),
              "NumTileY is 576460752303423487 with TileSize 16, but the debug-mode screen height "
              "(NumTileY + 1) * TileSize must be at most 9223372036854775807"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace qtree::configuration
