#include <algorithm>
#include <charconv>

#include "assets/assets.hpp"
#include "configuration/configuration.hpp"
#include "engine/draw.hpp"
#include "game/edit_mode.hpp"
#include "game/game.hpp"

namespace qtree::game {
namespace {

using configuration::Global;

constexpr engine::Color kBandColor{0, 0, 0, 160};
constexpr engine::Color kCursorColor{255, 255, 0, 255};
constexpr engine::Color kBlack{0, 0, 0, 255};
// The swatches: ten squares in a row, then the status line below them.
constexpr std::int64_t kSwatch = 14, kPitch = 16, kSwatchesWidth = 10 * kPitch + 2;
constexpr std::int64_t kBandHeight = kPitch + 2 + engine::kDebugCellHeight;  // at most 48
constexpr std::int64_t kSheetCell = 16;  // the floor sheet's tiles

std::int64_t viewWidth() { return std::max<std::int64_t>(Global.NumTileX * Global.TileSize, 0); }
std::int64_t viewHeight() { return std::max<std::int64_t>(Global.NumTileY * Global.TileSize, 0); }
std::int64_t bandTop() { return std::max<std::int64_t>(viewHeight() - kBandHeight, 0); }

// How much of `text` fits `columns`: all of it, or up to the last blank that fits, so that no
// figure is shown cut.
std::size_t fitting(std::string_view text, std::int64_t columns) {
  const auto fits = static_cast<std::size_t>(std::max<std::int64_t>(columns, 0));
  if (text.size() <= fits) return text.size();
  const std::size_t blank = text.rfind(' ', fits);
  return blank == std::string_view::npos ? 0 : blank;
}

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

std::int64_t EditMode::BandTop() { return bandTop(); }

bool EditMode::InBand(std::int64_t x, std::int64_t y) {
  return x >= 0 && x < std::min(kSwatchesWidth, viewWidth()) && y >= bandTop() && y < viewHeight();
}

std::int64_t EditMode::SwatchAt(std::int64_t x, std::int64_t y) {
  if (!InBand(x, y) || y >= bandTop() + kPitch + 2) return -1;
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
  if (!message.empty()) {
    status += " | ";
    status.append(message, 0, std::min<std::size_t>(message.size(), 400));
  }
}

void EditMode::Draw(engine::Image& screen, const Game& game) const {
  if (!on) return;
  const std::int64_t tile = Global.TileSize;
  const std::int64_t left = game.camera.X - Global.ScreenCenterTileX;
  const std::int64_t top = game.camera.Y - Global.ScreenCenterTileY;
  const auto f = [](std::int64_t v) { return static_cast<float>(v); };
  if (stroke == Stroke::Rect) {
    const std::int64_t x0 = std::min(startX, cursorX), x1 = std::max(startX, cursorX) + 1;
    const std::int64_t y0 = std::min(startY, cursorY), y1 = std::max(startY, cursorY) + 1;
    engine::StrokeRect(screen, f((x0 - left) * tile) + 0.5f, f((y0 - top) * tile) + 0.5f,
                       f((x1 - x0) * tile) - 1, f((y1 - y0) * tile) - 1, 1, kCursorColor, false);
  } else if (cursorOnFloor) {
    engine::StrokeRect(screen, f((cursorX - left) * tile) + 0.5f, f((cursorY - top) * tile) + 0.5f,
                       f(tile) - 1, f(tile) - 1, 1, kCursorColor, false);
  }

  const std::int64_t y = bandTop();
  const std::int64_t fits = std::max<std::int64_t>((viewWidth() - 2) / engine::kDebugCellWidth, 0);
  const std::size_t shown = fitting(status, fits);
  const std::int64_t width = std::min(
      std::max(kSwatchesWidth, static_cast<std::int64_t>(shown) * engine::kDebugCellWidth + 2),
      viewWidth());
  fillRect(screen, 0, y, width, std::min(kBandHeight, viewHeight()), kBandColor);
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
  engine::DebugPrintAt(screen, std::string_view(status).substr(0, shown), 0, y + kPitch + 2);
}

}  // namespace qtree::game
