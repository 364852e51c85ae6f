// Vector strokes and debug text, drawn onto an image.
//
// Each call appends solid-colour triangles (strokes) or glyph quads from the
// built-in font's atlas (text) to the frame's one batch, in drawing order,
// so a frame full of lines and labels still takes a handful of draw calls.
// Like DrawImage, they draw only onto the screen image; onto any other image
// they do nothing. Nothing here fails: degenerate or non-finite geometry
// draws nothing, and text the font cannot show draws a replacement glyph.
//
// Colours are straight RGBA, blended over what is already drawn (source
// over). Coordinates are screen pixels, (0, 0) the top-left corner.
//
// With anti-aliasing off a pixel is covered when its centre lies inside the
// shape, a centre exactly on a left or top edge counting as in and one on a
// right or bottom edge as out: a vertical line of width 2 at x = 8 covers
// exactly the pixel columns 7 and 8. With anti-aliasing on, every edge fades
// linearly over one pixel centred on it, so a pixel's alpha follows the
// part of it the shape covers (exactly so for horizontal and vertical edges).
//
//   StrokeLine(screen, 8, 0, 8, 48, 2, {255, 255, 255, 63}, false);
//   StrokeRect(screen, 112, 80, 17, 17, 1, {255, 0, 0, 255}, false);
//   DebugPrintAt(screen, "Camera:\n(12,-3)", 200, 0);
#pragma once

#include <cstdint>
#include <string_view>

#include "engine/image.hpp"

namespace qtree::engine {

// A band `width` wide centred on the segment from (x0, y0) to (x1, y1),
// ending flat at the two end points.
void StrokeLine(Image& dst, float x0, float y0, float x1, float y1, float width, Color color,
                bool antialias);

// The outline of the rectangle with corners (x, y) and (x + width, y +
// height) as a band `strokeWidth` wide centred on it, with square (mitred)
// corners. A right-angled corner's miter is sqrt(2) stroke widths, well
// under the limit of 10, so every corner is mitred.
void StrokeRect(Image& dst, float x, float y, float width, float height, float strokeWidth,
                Color color, bool antialias);

// Cells of the built-in fixed-pitch font.
inline constexpr std::int64_t kDebugCellWidth = 6, kDebugCellHeight = 16;

// Draws `text` in the built-in font, untinted: white glyphs with a black
// shadow of alpha 128 one pixel right and down, inside each 6 x 16 cell. The
// first cell's top-left corner is at (x + 1, y), each next one 6 pixels to
// the right; a line feed starts a new line 16 pixels down at the first
// cell's x. Text is read as UTF-8: printable ASCII draws its glyph; every
// other code point, control character or byte that is not valid UTF-8 draws
// the replacement glyph, one cell each.
void DebugPrintAt(Image& dst, std::string_view text, std::int64_t x, std::int64_t y);

// The font's atlas: 16 cells a row, cell i showing character 32 + i for
// printable ASCII and the replacement glyph at 95. For tests and tools.
Image DebugFontAtlas();
Rect DebugGlyphCell(int index);
inline constexpr int kReplacementGlyph = 95;

}  // namespace qtree::engine
