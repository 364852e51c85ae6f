// The two sprite sheets built into the program, and their decoded images.
//
// floorBytes and characterBytes are the complete PNG files assets/floor.png
// and assets/character.png (drawn by assets/art/make_sheets.py), embedded at
// build time. Load decodes both once at start-up into FloorImage and
// CharacterImage, which then live, unchanged, until the process ends; readers
// cut them into TileSize squares.
//
// Floor sheet, 80 x 16: tiles 0 grass, 1 sand, 2 paved stone, 3 wooden
// planks, 4 water, each a 16 x 16 cell at x = 16 * tile.
// Character sheet, 48 x 64: 16 x 16 cells; the row is the facing (0 down,
// 1 left, 2 right, 3 up), the column the walk frame (0 one leg forward,
// 1 standing, 2 the other leg forward).
//
//   qtree::assets::Load();  // ends the process if a sheet does not decode
//   auto grass = qtree::assets::FloorImage.SubImage({0, 0, 16, 16});
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "engine/image.hpp"

namespace qtree::assets {

extern const std::span<const unsigned char> floorBytes;
extern const std::span<const unsigned char> characterBytes;

// Empty until Load.
extern engine::Image FloorImage;
extern engine::Image CharacterImage;

// Decodes both sheets. A sheet that does not decode means a damaged build:
// the process ends with the fatal-error line holding the decoder's text.
void Load();

// Pixels as decoded: rows top first, 4 bytes a pixel (R, G, B, A), straight
// alpha, A 255 where the file has no alpha.
struct DecodedImage {
  std::int64_t width = 0;
  std::int64_t height = 0;
  std::vector<std::uint8_t> rgba;
};

// Decodes a PNG held in memory. Returns the decoder's error text, leaving out
// untouched, when the bytes are not a PNG it can read completely. Colour
// profiles are not applied.
std::optional<std::string> DecodePng(std::span<const unsigned char> bytes, DecodedImage& out);

}  // namespace qtree::assets
