#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

#include "configuration/configuration.hpp"

namespace qtree::configuration {

namespace {

// A configuration written from scratch often leaves keys out, and each one then fails as a bare
// zero, one at a time: the message says why the value is zero and that the rest are needed too.
std::string missingKeyHint(std::string_view name, const SetFields* set) {
  if (set == nullptr || std::find(set->begin(), set->end(), name) != set->end()) return "";
  return " (the file does not set " + std::string(name) +
         ": a missing key counts as 0, and every key of config.json is needed)";
}

std::string atLeastOne(std::string_view name, std::int64_t value, const SetFields* set) {
  return std::string(name) + " is " + std::to_string(value) + ", but it must be at least 1" +
         missingKeyHint(name, set);
}

}  // namespace

// The rest of the program divides by NumCharacterAnimImages, sizes the view
// window from the tile counts and hands the framework a screen of the
// computed sizes; values outside these bounds would crash it, hang a move or
// ask for an empty screen, so they are refused here with a clear message.
std::optional<std::string> Validate(const Configuration& c, const SetFields* set) {
  if (c.NumTileX < 1) return atLeastOne("NumTileX", c.NumTileX, set);
  if (c.NumTileY < 1) return atLeastOne("NumTileY", c.NumTileY, set);
  if (c.TileSize < 1) return atLeastOne("TileSize", c.TileSize, set);
  if (c.NumCharacterAnimImages < 1 || c.NumCharacterAnimImages > c.TileSize) {
    return "NumCharacterAnimImages is " + std::to_string(c.NumCharacterAnimImages) +
           ", but it must be from 1 to TileSize (" + std::to_string(c.TileSize) + ")" +
           missingKeyHint("NumCharacterAnimImages", set);
  }

  // A screen side is a texture side: larger ones cannot be drawn, and the
  // view window alone would take gigabytes long before that.
  auto side = [](std::int64_t tiles, std::int64_t extraTiles, std::int64_t tileSize) {
    std::int64_t sum = 0, pixels = 0;
    if (__builtin_add_overflow(tiles, extraTiles, &sum) ||
        __builtin_mul_overflow(sum, tileSize, &pixels)) {
      return std::int64_t{-1};
    }
    return pixels;
  };
  struct Side {
    const char* what;
    const char* formula;
    std::int64_t pixels;
  } const sides[] = {
      {"the screen width", "NumTileX * TileSize", side(c.NumTileX, 0, c.TileSize)},
      {"the screen height", "NumTileY * TileSize", side(c.NumTileY, 0, c.TileSize)},
      {"the debug-mode screen width", "(NumTileX + NumTileForDebug) * TileSize",
       side(c.NumTileX, c.NumTileForDebug, c.TileSize)},
      {"the debug-mode screen height", "(NumTileY + 1) * TileSize",
       side(c.NumTileY, 1, c.TileSize)},
  };
  for (const Side& s : sides) {
    if (s.pixels < 1 || s.pixels > kMaxScreenSide) {
      return std::string("NumTileX is ") + std::to_string(c.NumTileX) + ", NumTileY " +
             std::to_string(c.NumTileY) + ", NumTileForDebug " + std::to_string(c.NumTileForDebug) +
             " and TileSize " + std::to_string(c.TileSize) + ", but " + s.what + " " + s.formula +
             " must be from 1 to " + std::to_string(kMaxScreenSide) + " pixels";
    }
  }
  return std::nullopt;
}

}  // namespace qtree::configuration
