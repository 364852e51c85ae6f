#include <cstdint>
#include <memory>

#include "engine/detail.hpp"
#include "engine/draw.hpp"

namespace qtree::engine {
namespace {

constexpr int kAtlasColumns = 16;

// Decoded once, on first use. The atlas is part of the executable and tested,
// so a failure here is a broken build; it leaves the font empty (text draws
// nothing) rather than ending the program.
const Image& atlas() {
  static const Image image = detail::DecodePngImage(detail::fontPngBytes);
  return image;
}

// Reads one code point's worth of UTF-8 at text[i], moving i past it. Gives
// the byte itself for ASCII and -1 for anything else. A malformed sequence
// is consumed as far as it is well formed (its lead byte at least), so each
// broken piece shows as one replacement, as UTF-8 decoders usually do.
int nextCharacter(std::string_view text, std::size_t& i) {
  const auto lead = static_cast<unsigned char>(text[i++]);
  if (lead < 0x80) return lead;
  std::size_t length = 0;
  unsigned char low = 0x80, high = 0xBF;  // allowed range of the second byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;   // no overlong forms
    if (lead == 0xED) high = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;  // nothing beyond U+10FFFF
  } else {
    return -1;
  }
  for (std::size_t k = 0; k + 1 < length && i < text.size(); ++k, ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (k == 0 ? byte < low || byte > high : byte < 0x80 || byte > 0xBF) break;
  }
  return -1;
}

}  // namespace

Image DebugFontAtlas() { return atlas(); }

Rect DebugGlyphCell(int index) {
  const std::int64_t x = (index % kAtlasColumns) * kDebugCellWidth;
  const std::int64_t y = (index / kAtlasColumns) * kDebugCellHeight;
  return {x, y, x + kDebugCellWidth, y + kDebugCellHeight};
}

void DebugPrintAt(Image& dst, std::string_view text, std::int64_t x, std::int64_t y) {
  detail::Target* t = detail::Target::Of(dst);
  const Image& font = atlas();
  if (t == nullptr || font.Empty()) return;
  DrawImageOptions op;
  // Positions step in unsigned arithmetic: text placed near the limits of
  // the integers wraps instead of overflowing.
  auto step = [](std::int64_t v, std::int64_t by) {
    return static_cast<std::int64_t>(static_cast<std::uint64_t>(v) +
                                     static_cast<std::uint64_t>(by));
  };
  const std::int64_t left = step(x, 1);
  std::int64_t cx = left, cy = y;
  for (std::size_t i = 0; i < text.size();) {
    const int c = nextCharacter(text, i);
    if (c == '\n') {
      cx = left;
      cy = step(cy, kDebugCellHeight);
      continue;
    }
    const int glyph = c >= 32 && c <= 126 ? c - 32 : kReplacementGlyph;
    // Cells wholly off the screen add nothing to the batch.
    if (cx > -kDebugCellWidth && cx < t->Width() && cy > -kDebugCellHeight && cy < t->Height()) {
      op.geoM = {};
      op.geoM.Translate(static_cast<double>(cx), static_cast<double>(cy));
      dst.DrawImage(font.SubImage(DebugGlyphCell(glyph)), op);
    }
    cx = step(cx, kDebugCellWidth);
  }
}

}  // namespace qtree::engine
