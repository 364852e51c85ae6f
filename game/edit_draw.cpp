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

void fillRect(engine::Image& screen, std::int64_t x, std::int64_t y, std::int64_t w, std::int64_t h,
              engine::Color color) {
  const auto f = [](std::int64_t v) { return static_cast<float>(v); };
  engine::StrokeLine(screen, f(x), f(y) + f(h) / 2, f(x + w), f(y) + f(h) / 2, f(h), color, false);
}

void appendNumber(std::string& s, std::int64_t value) {
  char digits[24];
  const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
  s.append(digits, end);
}

}  // namespace

bool EditMode::InBand(std::int64_t x, std::int64_t y) const {
  return x >= band.x0 && x < band.x1 && y >= band.y0 && y < band.y1;
}

std::int64_t EditMode::SwatchAt(std::int64_t x, std::int64_t y) const {
  if (!InBand(x, y) || y >= band.y0 + Bands::kSwatchesHeight) return -1;
  const std::int64_t i = (x - 1) / kPitch;
  return x >= 1 && i < 10 ? i : -1;
}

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
    if (const std::int64_t side = game.zoom.BlockSide(); side > 1) {
      // The block a click paints, named by its top-left cell.
      status += "block ";
      appendNumber(status, side);
      status += " x ";
      appendNumber(status, side);
      status += " | ";
      appendNumber(status, Unsaved());
      status += " unsaved";
      return;
    }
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
      appendNumber(status, std::min<std::int64_t>(pending.snapshot->RowsTaken() * 100 / rows, 99));
      status += " %";
    }
  }
}

void EditMode::Draw(engine::Image& screen, const Game& game) const {
  if (!on) return;
  const auto f = [](std::int64_t v) { return static_cast<float>(v); };
  // Where the view shows the cells; zoomed out, never thinner than 3 pixels.
  const auto outline = [&](std::int64_t x0, std::int64_t y0, std::int64_t x1, std::int64_t y1) {
    engine::Rect r = game.zoom.ScreenOf(game, x0, y0, x1, y1);
    if (game.zoom.level > 0 && r.Width() < 3) r = {r.x0 - 1, r.y0, r.x0 + 2, r.y1};
    if (game.zoom.level > 0 && r.Height() < 3) r = {r.x0, r.y0 - 1, r.x1, r.y0 + 2};
    engine::StrokeRect(screen, f(r.x0) + 0.5f, f(r.y0) + 0.5f, f(r.Width()) - 1, f(r.Height()) - 1,
                       1, kCursorColor, false);
  };
  if (stroke == Stroke::Rect) {
    std::int64_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    rectangle(game, x0, y0, x1, y1);
    outline(x0, y0, x1, y1);
  } else if (cursorOnFloor) {
    const std::int64_t side = game.zoom.BlockSide();
    outline(cursorX, cursorY, cursorX + side, cursorY + side);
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
