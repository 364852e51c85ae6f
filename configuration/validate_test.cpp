/*
 * Runs Validate over two tables of configurations and compares its whole result, either no problem
 * or the exact message text, so a change of wording there must be made here too. Many rows start
 * from one configuration that passes and change a copy of it, so the expected text follows from
 * known numbers. The first table calls Validate without a list of set keys and expects no hint
 * about missing ones. The second passes such a list and expects the hint just where the refused
 * key is absent from it.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "configuration/configuration.hpp"

namespace qtree::configuration {
namespace {

// The screen is 160 x 128 pixels and the debug-mode one 160 x 144, since NumTileForDebug stays 0,
// and 4 images are within TileSize 16. The expected messages quote 10, 8 and 16, so a new value
// here changes them as well.
Configuration usable() {
  return {.NumTileX = 10, .NumTileY = 8, .TileSize = 16, .NumCharacterAnimImages = 4};
}

// One row of the first table. The name becomes the end of the test's name, so it must be unique
// and hold only letters, digits and underscores.
struct Check {
  const char* name;
  Configuration config;
  const char* message;  // nullptr: usable
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of Check;
// without it a failure would show the row as raw bytes.
void PrintTo(const Check& c, std::ostream* os) { *os << c.name; }

// A plain function pointer accepts only lambdas that capture nothing. Each call changes its own
// copy, so rows cannot affect one another.
Configuration with(void (*change)(Configuration&)) {
  Configuration c = usable();
  change(c);
  return c;
}

class ValidateTest : public ::testing::TestWithParam<Check> {};

TEST_P(ValidateTest, NamesTheFieldItsValueAndTheRange) {
  const auto problem = Validate(GetParam().config);
  // A null message needs its own branch because a std::string must not be built from a null
  // pointer.
  if (GetParam().message == nullptr) {
    EXPECT_EQ(problem, std::nullopt);
  } else {
    EXPECT_EQ(problem, std::optional<std::string>(GetParam().message));
  }
}

// With TileSize 16, 1024 tiles give 16384 pixels and pass, while 1025 give 16400 and fail. For
// 2^60 tiles the product 2^64 overflows, so the side counts as -1 and is refused. A debug panel of
// -9 leaves (10 - 9) * 16 = 16 pixels, but -10 leaves 0. With INT64_MIN the sum with 10 still fits
// and the multiplication overflows. NumTileY 1024 passes the plain height and fails only in debug
// mode, at 1025 * 16. AllZero names NumTileX because that check comes first.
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
                // Validate reads none of these three fields, so even values like these must not
                // produce a message.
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
        Check{"WidestScreen", with([](Configuration& c) { c.NumTileX = 1024; }), nullptr},
        Check{"ScreenTooWide", with([](Configuration& c) { c.NumTileX = 1025; }),
              "NumTileX is 1025, NumTileY 8, NumTileForDebug 0 and TileSize 16, but the screen "
              "width NumTileX * TileSize must be from 1 to 16384 pixels"},
        Check{"ScreenWidthOverflows", with([](Configuration& c) { c.NumTileX = INT64_C(1) << 60; }),
              "NumTileX is 1152921504606846976, NumTileY 8, NumTileForDebug 0 and TileSize 16, but "
              "the screen width NumTileX * TileSize must be from 1 to 16384 pixels"},
        Check{
            "ScreenHeightOverflows", with([](Configuration& c) { c.NumTileY = INT64_C(1) << 60; }),
            "NumTileX is 10, NumTileY 1152921504606846976, NumTileForDebug 0 and TileSize 16, but "
            "the screen height NumTileY * TileSize must be from 1 to 16384 pixels"},
        Check{
            "DebugWidthNotPositive", with([](Configuration& c) { c.NumTileForDebug = -10; }),
            "NumTileX is 10, NumTileY 8, NumTileForDebug -10 and TileSize 16, but the debug-mode "
            "screen width (NumTileX + NumTileForDebug) * TileSize must be from 1 to 16384 pixels"},
        Check{
            "DebugWidthTooWide", with([](Configuration& c) { c.NumTileForDebug = 1015; }),
            "NumTileX is 10, NumTileY 8, NumTileForDebug 1015 and TileSize 16, but the debug-mode "
            "screen width (NumTileX + NumTileForDebug) * TileSize must be from 1 to 16384 pixels"},
        Check{
            "DebugPanelSumOverflowsNegatively",
            with([](Configuration& c) { c.NumTileForDebug = INT64_MIN; }),
            "NumTileX is 10, NumTileY 8, NumTileForDebug -9223372036854775808 and TileSize 16, but "
            "the debug-mode screen width (NumTileX + NumTileForDebug) * TileSize must be from 1 to "
            "16384 pixels"},
        Check{
            "DebugHeightTooHigh", with([](Configuration& c) { c.NumTileY = 1024; }),
            "NumTileX is 10, NumTileY 1024, NumTileForDebug 0 and TileSize 16, but the debug-mode "
            "screen height (NumTileY + 1) * TileSize must be from 1 to 16384 pixels"}),
    [](const auto& info) { return std::string(info.param.name); });

// A value the file left out is a zero the user did not write: the message ends with why, and only
// then. Values the file did set get the plain message of the table above.
struct Missing {
  const char* name;
  Configuration config;
  // The keys the file contains. An empty list means that every key is missing, unlike a null
  // pointer, which turns the hint off.
  SetFields set;
  const char* message;  // nullptr: usable
};

void PrintTo(const Missing& m, std::ostream* os) { *os << m.name; }

class ValidateMissingKeyTest : public ::testing::TestWithParam<Missing> {};

TEST_P(ValidateMissingKeyTest, SaysAMissingKeyCountsAsZero) {
  const auto problem = Validate(GetParam().config, &GetParam().set);
  if (GetParam().message == nullptr) {
    EXPECT_EQ(problem, std::nullopt);
  } else {
    EXPECT_EQ(problem, std::optional<std::string>(GetParam().message));
  }
}

// The keys whose value 0 is refused. Keys that may be 0, such as NumTileForDebug, are not listed,
// and the last row below relies on that.
const SetFields allSet = {"NumTileX", "NumTileY", "TileSize", "NumCharacterAnimImages"};

// Copies allSet in order without the one key. A name that is not in allSet gives back the full
// list, so a misspelt one would leave nothing missing.
SetFields allBut(std::string_view name) {
  SetFields set;
  for (std::string_view field : allSet) {
    if (field != name) set.push_back(field);
  }
  return set;
}

// NothingSet lacks every key, yet its message names only NumTileX, as Validate stops at the first
// problem. ZeroWrittenInTheFile has the same zero with the key present and so gets no hint.
INSTANTIATE_TEST_SUITE_P(
    Cases, ValidateMissingKeyTest,
    ::testing::Values(
        Missing{"NothingSet",
                {},
                {},
                "NumTileX is 0, but it must be at least 1 (the file does not set NumTileX: a "
                "missing key counts as 0, and every key of config.json is needed)"},
        Missing{"OnlyFloorKeys",
                {.FloorKind = 1, .FloorFile = "f.txt"},
                {"FloorKind", "FloorFile"},
                "NumTileX is 0, but it must be at least 1 (the file does not set NumTileX: a "
                "missing key counts as 0, and every key of config.json is needed)"},
        Missing{"NumTileYMissing", with([](Configuration& c) { c.NumTileY = 0; }),
                allBut("NumTileY"),
                "NumTileY is 0, but it must be at least 1 (the file does not set NumTileY: a "
                "missing key counts as 0, and every key of config.json is needed)"},
        Missing{"TileSizeMissing", with([](Configuration& c) { c.TileSize = 0; }),
                allBut("TileSize"),
                "TileSize is 0, but it must be at least 1 (the file does not set TileSize: a "
                "missing key counts as 0, and every key of config.json is needed)"},
        Missing{"AnimImagesMissing", with([](Configuration& c) { c.NumCharacterAnimImages = 0; }),
                allBut("NumCharacterAnimImages"),
                "NumCharacterAnimImages is 0, but it must be from 1 to TileSize (16) (the file "
                "does not set NumCharacterAnimImages: a missing key counts as 0, and every key of "
                "config.json is needed)"},
        Missing{"ZeroWrittenInTheFile", with([](Configuration& c) { c.NumTileX = 0; }), allSet,
                "NumTileX is 0, but it must be at least 1"},
        Missing{"AnimImagesAboveTileSizeWritten",
                with([](Configuration& c) { c.NumCharacterAnimImages = 17; }), allSet,
                "NumCharacterAnimImages is 17, but it must be from 1 to TileSize (16)"},
        // Another field missing does not make a written value's problem its fault.
        Missing{"OtherFieldMissing", with([](Configuration& c) { c.NumTileY = -3; }),
                allBut("NumTileX"), "NumTileY is -3, but it must be at least 1"},
        Missing{"MissingKeysThatMayBeZero", usable(), allSet, nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace qtree::configuration
