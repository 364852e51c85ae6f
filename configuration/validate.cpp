#include <cstdint>
#include <string>

#include "configuration/configuration.hpp"

namespace qtree::configuration {

namespace {

std::string atLeastOne(std::string_view name, std::int64_t value) {
  return std::string(name) + " is " + std::to_string(value) + ", but it must be at least 1";
}

}  // namespace

// The rest of the program divides by NumCharacterAnimImages, sizes the view
// window from the tile counts and hands the framework a screen of the
// computed sizes; values outside these bounds would crash it, hang a move or
// ask for an empty screen, so they are refused here with a clear message.
std::optional<std::string> Validate(const Configuration& c) {
  if (c.NumTileX < 1) return atLeastOne("NumTileX", c.NumTileX);
  if (c.NumTileY < 1) return atLeastOne("NumTileY", c.NumTileY);
  if (c.TileSize < 1) return atLeastOne("TileSize", c.TileSize);
  if (c.NumCharacterAnimImages < 1 || c.NumCharacterAnimImages > c.TileSize) {
    return "NumCharacterAnimImages is " + std::to_string(c.NumCharacterAnimImages) +
           ", but it must be from 1 to TileSize (" + std::to_string(c.TileSize) + ")";
  }

  std::int64_t width = 0;
  if (__builtin_mul_overflow(c.NumTileX, c.TileSize, &width)) {
    return "NumTileX is " + std::to_string(c.NumTileX) + " with TileSize " +
           std::to_string(c.TileSize) +
           ", but the screen width NumTileX * TileSize must be at most 9223372036854775807";
  }
  std::int64_t height = 0;
  if (__builtin_mul_overflow(c.NumTileY, c.TileSize, &height)) {
    return "NumTileY is " + std::to_string(c.NumTileY) + " with TileSize " +
           std::to_string(c.TileSize) +
           ", but the screen height NumTileY * TileSize must be at most 9223372036854775807";
  }

  // Debug mode widens the screen by a panel and heightens it by one tile.
  std::int64_t panel = 0;
  std::int64_t debugWidth = 0;
  if (__builtin_mul_overflow(c.NumTileForDebug, c.TileSize, &panel) ||
      __builtin_add_overflow(width, panel, &debugWidth) || debugWidth < 1) {
    return "NumTileForDebug is " + std::to_string(c.NumTileForDebug) + " with NumTileX " +
           std::to_string(c.NumTileX) + " and TileSize " + std::to_string(c.TileSize) +
           ", but the debug-mode screen width (NumTileX + NumTileForDebug) * TileSize must be "
           "from 1 to 9223372036854775807";
  }
  std::int64_t debugHeight = 0;
  if (__builtin_add_overflow(height, c.TileSize, &debugHeight)) {
    return "NumTileY is " + std::to_string(c.NumTileY) + " with TileSize " +
           std::to_string(c.TileSize) +
           ", but the debug-mode screen height (NumTileY + 1) * TileSize must be at most "
           "9223372036854775807";
  }
  return std::nullopt;
}

}  // namespace qtree::configuration
