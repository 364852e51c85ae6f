/*
 * Draws edit mode's cursor outline and band, and builds the band's status text and hit tests.
 * Update calls setStatus at the end of a tick, before it stores the new band, and InBand and
 * SwatchAt test the mouse against the band stored by the last tick. Draw changes no state: it
 * reads the stroke, cursor and selection the tick left and places the band from a fresh layout.
 */
#include <algorithm>
#include <charconv>
#include <chrono>

#include "assets/assets.hpp"
#include "configuration/configuration.hpp"
#include "engine/draw.hpp"
#include "game/bands.hpp"
#include "game/edit_mode.hpp"
#include "game/game.hpp"

namespace qtree::game {
namespace {

using configuration::Global;

constexpr engine::Color kBandColor{0, 0, 0, 160};
constexpr engine::Color kCursorColor{255, 255, 0, 255};
constexpr engine::Color kBlack{0, 0, 0, 255};
constexpr std::int64_t kSwatch = Bands::kSwatch, kPitch = Bands::kPitch;
constexpr std::int64_t kSheetCell = 16;  // the floor sheet's tiles

// Strokes one horizontal line through the rectangle's middle, as thick as the rectangle is high.
void fillRect(engine::Image& screen, std::int64_t x, std::int64_t y, std::int64_t w, std::int64_t h,
              engine::Color color) {
  const auto f = [](std::int64_t v) { return static_cast<float>(v); };
  engine::StrokeLine(screen, f(x), f(y) + f(h) / 2, f(x + w), f(y) + f(h) / 2, f(h), color, false);
}

// A 64-bit integer needs at most 20 characters, sign included, so the conversion always fits the
// buffer.
void appendNumber(std::string& s, std::int64_t value) {
  char digits[24];
  const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  s.append(digits, end);
}

}  // namespace

// Right and bottom edges are exclusive, so the empty band that Update stores while the mode is off
// contains no pixel.
bool EditMode::InBand(std::int64_t x, std::int64_t y) const {
  return x >= band.x0 && x < band.x1 && y >= band.y0 && y < band.y1;
}

std::int64_t EditMode::SwatchAt(std::int64_t x, std::int64_t y) const {
  if (!InBand(x, y) || y >= band.y0 + Bands::kSwatchesHeight) return -1;
  // Each slot starts one pixel left of its swatch, so a click in the gap still selects a
  // neighbour. The test for x >= 1 is needed because division truncates toward zero: x = 0 would
  // otherwise give slot 0.
  const std::int64_t i = (x - 1) / kPitch;
  return x >= 1 && i < 10 ? i : -1;
}

// Clearing keeps the reserved room, so later ticks reuse it. With the fill tool over cell (3, 4)
// holding 2 and five changed cells, the text is "fill | (3, 4) 2 | 5 unsaved".
void EditMode::setStatus(const Game& game) {
  if (status.capacity() < 512) status.reserve(512);
  status.clear();
  if (tool == Tool::Fill) status += "fill | ";
  if (cursorOnFloor) {
    status += "(";
    appendNumber(status, cursorX);
    status += ", ";
    appendNumber(status, cursorY);
    status += ") ";
    const std::int64_t value = game.floor.CellAt(cursorX, cursorY);
    if (value >= 0) {
      appendNumber(status, value);
    } else {
      status += "no cell";
    }
    status += " | ";
  }
  appendNumber(status, Unsaved());
  status += " unsaved";
  if (saver.Busy() && pending.snapshot != nullptr) {
    const std::chrono::duration<double> running =
        std::chrono::steady_clock::now() - pending.started;
    if (running.count() > kSavingShownSeconds) {
      // Rows taken so far; the flush to disk after the last row still counts as under way.
      const std::int64_t rows = std::max<std::int64_t>(pending.snapshot->rowCount(), 1);
      status += " | saving ... ";
      // 50 of 200 rows shows 25; all 200 would give 100 and shows 99. Counting at least one row
      // avoids dividing by zero on an empty floor.
      appendNumber(status, std::min<std::int64_t>(pending.snapshot->RowsTaken() * 100 / rows, 99));
      status += " %";
    }
  }
}

void EditMode::Draw(engine::Image& screen, const Game& game) const {
  if (!on) return;
  const std::int64_t tile = Global.TileSize;
  // The floor cell at the view's top left corner, the inverse of how Update maps the cursor to a
  // cell.
  const std::int64_t left = game.camera.X - Global.ScreenCenterTileX;
  const std::int64_t top = game.camera.Y - Global.ScreenCenterTileY;
  const auto f = [](std::int64_t v) { return static_cast<float>(v); };
  if (stroke == Stroke::Rect) {
    // Sorted, so a drag may go in any direction: from column 5 back to 3 gives x0 = 3 and x1 = 6,
    // three columns.
    const std::int64_t x0 = std::min(startX, cursorX), x1 = std::max(startX, cursorX) + 1;
    const std::int64_t y0 = std::min(startY, cursorY), y1 = std::max(startY, cursorY) + 1;
    engine::StrokeRect(screen, f((x0 - left) * tile) + 0.5f, f((y0 - top) * tile) + 0.5f,
                       f((x1 - x0) * tile) - 1, f((y1 - y0) * tile) - 1, 1, kCursorColor, false);
  } else if (cursorOnFloor) {
    // The half-pixel inset centres the one-pixel line on the cell's own border pixels, so it does
    // not spill into neighbours.
    engine::StrokeRect(screen, f((cursorX - left) * tile) + 0.5f, f((cursorY - top) * tile) + 0.5f,
                       f(tile) - 1, f(tile) - 1, 1, kCursorColor, false);
  }

  // Laid out afresh: a message said in this frame's ticks is drawn whole from this frame on.
  const Bands bands = Bands::Of(game);
  const std::int64_t y = bands.edit.y0;
  fillRect(screen, bands.edit.x0, y, bands.edit.Width(), bands.edit.Height(), kBandColor);
  for (std::int64_t v = 0; v < 10; ++v) {
    const std::int64_t x = 2 + v * kPitch;
    if (v < 5) {
      const engine::Image swatch = assets::FloorImage.SubImage(
          {v * kSheetCell + 1, 1, v * kSheetCell + 1 + kSwatch, 1 + kSwatch});
      engine::DrawImageOptions op;
      op.geoM.Translate(static_cast<double>(x), static_cast<double>(y + 2));
      screen.DrawImage(swatch, op);
    } else {
      fillRect(screen, x, y + 2, kSwatch, kSwatch, kBlack);
    }
    // Not null-terminated, so the length is passed explicitly below.
    const char digit[1] = {static_cast<char>('0' + v)};
    engine::DebugPrintAt(screen, std::string_view(digit, 1), x + 3, y + 1);
  }
  const std::int64_t sx = 2 + selected * kPitch;
  engine::StrokeRect(screen, f(sx) - 0.5f, f(y + 2) - 0.5f, f(kSwatch) + 1, f(kSwatch) + 1, 1,
                     kCursorColor, false);
  // The text on the band's own dark, which already lies under it.
  for (std::int64_t i = 0; i < bands.editText.count; ++i) {
    const Band::Row& row = bands.editText.rows[static_cast<std::size_t>(i)];
    engine::DebugPrintAt(screen, row.text, row.indent * engine::kDebugCellWidth,
                         y + Bands::kSwatchesHeight + i * engine::kDebugCellHeight);
  }
}

}  // namespace qtree::game
