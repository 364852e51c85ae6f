#include <cstdint>

#include "base/wrapping.hpp"
#include "configuration/configuration.hpp"
#include "engine/draw.hpp"
#include "engine/input.hpp"
#include "game/game.hpp"
#include "game/text.hpp"

namespace qtree::game {
namespace {

using configuration::Global;

constexpr engine::Color kGridColor{255, 255, 255, 63};
constexpr engine::Color kGridHoverColor{255, 255, 255, 255};
constexpr engine::Color kCameraColor{255, 0, 0, 255};

// "(X,Y)", no spaces.
Text position(std::int64_t x, std::int64_t y) {
  Text t;
  t.Put("(").Put(x).Put(",").Put(y).Put(")");
  return t;
}

float pixel(std::int64_t v) { return static_cast<float>(v); }

// Whether the label `text` of floor column `value` is drawn.
bool labelShown(const Text& text, std::int64_t value, std::int64_t tileSize) {
  const std::int64_t limit = wrappingMul(2, tileSize) / 16;
  return text.Length() <= limit || (value % 2 == 0 && value != 0);
}

}  // namespace

bool columnLabelShown(std::int64_t value, std::int64_t tileSize) {
  return labelShown(Text().Put(value), value, tileSize);
}

void Game::drawDebug(engine::Image& screen) const {
  std::int64_t mouseX = 0, mouseY = 0;
  engine::CursorPosition(mouseX, mouseY);
  const std::int64_t tile = Global.TileSize;
  const std::int64_t xMaxPos = Global.ScreenWidth, yMaxPos = Global.ScreenHeight;
  // The cursor lights a line when it is within one pixel of its centre.
  auto lit = [](std::int64_t centre, std::int64_t mouse) {
    return centre - 1 <= mouse && mouse <= centre + 1;
  };

  for (std::int64_t x = 0; x < Global.NumTileX; ++x) {
    const std::int64_t xGeneralPos = wrappingAdd(wrappingMul(x, tile), tile / 2);
    engine::StrokeLine(screen, pixel(xGeneralPos), 0, pixel(xGeneralPos), pixel(yMaxPos), 2,
                       lit(xGeneralPos, mouseX) ? kGridHoverColor : kGridColor, false);
    const std::int64_t xPrintValue =
        wrappingSub(wrappingAdd(x, camera.X), Global.ScreenCenterTileX);
    const Text xPrint = Text().Put(xPrintValue);
    if (!labelShown(xPrint, xPrintValue, tile)) continue;
    // Cells centred on the line, the text's top on the view's bottom edge.
    engine::DebugPrintAt(screen, xPrint.View(), xGeneralPos - 3 * xPrint.Length() - 1, yMaxPos);
  }

  for (std::int64_t y = 0; y < Global.NumTileY; ++y) {
    const std::int64_t yGeneralPos = wrappingAdd(wrappingMul(y, tile), tile / 2);
    engine::StrokeLine(screen, 0, pixel(yGeneralPos), pixel(xMaxPos), pixel(yGeneralPos), 2,
                       lit(yGeneralPos, mouseY) ? kGridHoverColor : kGridColor, false);
    // Row labels have the whole strip's width: never thinned.
    const Text yPrint = Text().Put(wrappingSub(wrappingAdd(y, camera.Y), Global.ScreenCenterTileY));
    engine::DebugPrintAt(screen, yPrint.View(), xMaxPos + 1, yGeneralPos - 8);
  }

  // One pixel larger than the tile, so the one-pixel outline runs just
  // outside it on all four sides.
  engine::StrokeRect(screen, pixel(wrappingMul(Global.ScreenCenterTileX, tile)),
                     pixel(wrappingMul(Global.ScreenCenterTileY, tile)), pixel(tile + 1),
                     pixel(tile + 1), 1, kCameraColor, false);

  const std::int64_t panel = xMaxPos + 2 * tile;
  engine::DebugPrintAt(screen, "Camera:", panel, 0);
  engine::DebugPrintAt(screen, position(camera.X, camera.Y).View(), panel + tile / 2, 16);
  engine::DebugPrintAt(screen, "Character:", panel, 48);
  engine::DebugPrintAt(screen, position(character.X, character.Y).View(), panel + tile / 2, 64);
}

}  // namespace qtree::game
