#include "game/zoom.hpp"

#include <algorithm>
#include <cmath>

#include "assets/assets.hpp"
#include "base/wrapping.hpp"
#include "configuration/configuration.hpp"
#include "engine/input.hpp"
#include "game/game.hpp"

namespace qtree::game {
namespace {

using configuration::Global;
using engine::Key;

constexpr std::int64_t kDeepest = 62;

std::int64_t viewWidth() { return std::max<std::int64_t>(Global.NumTileX * Global.TileSize, 0); }
std::int64_t viewHeight() { return std::max<std::int64_t>(Global.NumTileY * Global.TileSize, 0); }

std::int64_t floorDiv(std::int64_t a, std::int64_t b) {
  const std::int64_t q = a / b;
  return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

// The level pixel where floor cell x begins at `level`.
std::int64_t levelPixel(std::int64_t x, std::int64_t level) {
  const int shift = floor::BlockShift(level, Global.TileSize);
  if (shift > 0) return x >> shift;
  return wrappingMul(x, floor::CellPixels(level, Global.TileSize));
}

// The level pixels `cells` cells take at `level`, rounded up.
std::int64_t pixelsOf(std::int64_t cells, std::int64_t level) {
  const int shift = floor::BlockShift(level, Global.TileSize);
  if (shift > 0) return (cells + (std::int64_t{1} << shift) - 1) >> shift;
  return cells * floor::CellPixels(level, Global.TileSize);
}

// Level pixel `at` of level `from` as a floor position in cells, and that position's level pixel
// at level `to`.
std::int64_t convert(std::int64_t at, std::int64_t from, std::int64_t to) {
  const int fromShift = floor::BlockShift(from, Global.TileSize);
  const int toShift = floor::BlockShift(to, Global.TileSize);
  const long double cells =
      fromShift > 0 ? std::ldexp(static_cast<long double>(at), fromShift)
                    : static_cast<long double>(at) /
                          static_cast<long double>(floor::CellPixels(from, Global.TileSize));
  const long double pixels =
      toShift > 0 ? std::ldexp(cells, -toShift)
                  : cells * static_cast<long double>(floor::CellPixels(to, Global.TileSize));
  return static_cast<std::int64_t>(std::floor(pixels));
}

// The floor's extent in cells: the quadtree's root square, the file floor's widest row by its
// rows; nothing for the checkerboard, which has no end.
void extentOf(const Game& game, std::int64_t& width, std::int64_t& height) {
  width = height = 0;
  if (Global.FloorKind == 2) {
    if (const auto root = game.floor.quadtreeContent.Root()) {
      width = root->width;
      height = root->height;
    }
  } else if (Global.FloorKind == 1) {
    height = game.floor.RowCount();
    for (std::int64_t y = 0; y < height; ++y) width = std::max(width, game.floor.RowLength(y));
  }
}

}  // namespace

std::int64_t Zoom::CellValue(const Game& game, std::int64_t x, std::int64_t y) {
  if (Global.FloorKind == 0) {
    return static_cast<std::int64_t>(
        (static_cast<std::uint64_t>(x) + static_cast<std::uint64_t>(y)) & 1);
  }
  return game.floor.CellAt(x, y);
}

std::int64_t Zoom::BlockSide() const {
  return std::int64_t{1} << floor::BlockShift(level, Global.TileSize);
}

std::int64_t Zoom::MaxLevel(const Game& game) const {
  std::int64_t width = 0, height = 0;
  extentOf(game, width, height);
  const std::int64_t least = floor::PixelLevel(Global.TileSize);
  for (std::int64_t k = 0; k < least + kDeepest; ++k) {
    if (pixelsOf(width, k) <= viewWidth() && pixelsOf(height, k) <= viewHeight()) {
      return std::max(k, least);
    }
  }
  return least + kDeepest;
}

void Zoom::Origin(const Game& game, std::int64_t& x, std::int64_t& y) const {
  if (panned) {
    x = originX;
    y = originY;
    return;
  }
  // As at level 0: the camera's cell top-left where the view's centre tile begins.
  x = wrappingSub(levelPixel(game.camera.X, level),
                  wrappingMul(Global.ScreenCenterTileX, Global.TileSize));
  y = wrappingSub(levelPixel(game.camera.Y, level),
                  wrappingMul(Global.ScreenCenterTileY, Global.TileSize));
}

bool Zoom::CellAt(const Game& game, std::int64_t px, std::int64_t py, std::int64_t& x,
                  std::int64_t& y) const {
  if (px < 0 || py < 0 || px >= viewWidth() || py >= viewHeight()) return false;
  std::int64_t ox = 0, oy = 0;
  Origin(game, ox, oy);
  const int shift = floor::BlockShift(level, Global.TileSize);
  if (shift > 0) {
    x = (ox + px) << shift;
    y = (oy + py) << shift;
    return true;
  }
  const std::int64_t c = floor::CellPixels(level, Global.TileSize);
  x = floorDiv(wrappingAdd(ox, px), c);
  y = floorDiv(wrappingAdd(oy, py), c);
  return true;
}

engine::Rect Zoom::ScreenOf(const Game& game, std::int64_t x0, std::int64_t y0, std::int64_t x1,
                            std::int64_t y1) const {
  std::int64_t ox = 0, oy = 0;
  Origin(game, ox, oy);
  const int shift = floor::BlockShift(level, Global.TileSize);
  if (shift > 0) {
    // A block partly covered shows as its whole pixel.
    const std::int64_t round = (std::int64_t{1} << shift) - 1;
    return {(x0 >> shift) - ox, (y0 >> shift) - oy, ((x1 + round) >> shift) - ox,
            ((y1 + round) >> shift) - oy};
  }
  return {wrappingSub(levelPixel(x0, level), ox), wrappingSub(levelPixel(y0, level), oy),
          wrappingSub(levelPixel(x1, level), ox), wrappingSub(levelPixel(y1, level), oy)};
}

void Zoom::say(std::string_view text) {
  message = Text();
  message.Put(text);
  messageUntil = tick + kMessageTicks;
}

void Zoom::setLevel(const Game& game, std::int64_t to, std::int64_t anchorX, std::int64_t anchorY) {
  // Never deeper than the floor allows; a floor that shrank does not pull the view up by itself.
  if (to > level) to = std::min(to, std::max(MaxLevel(game), level));
  to = std::max<std::int64_t>(to, 0);
  if (to == level) return;
  restX = restY = 0;
  if (!panned && anchorX < 0) {
    level = to;
    return;
  }
  std::int64_t ox = 0, oy = 0;
  Origin(game, ox, oy);
  if (anchorX < 0) {
    anchorX = viewWidth() / 2;
    anchorY = viewHeight() / 2;
  }
  std::int64_t nx = convert(ox + anchorX, level, to) - anchorX;
  std::int64_t ny = convert(oy + anchorY, level, to) - anchorY;
  if (to == 0) {
    // Level 0 pans by whole cells: the one origin on them that keeps the anchor's cell.
    const std::int64_t tile = Global.TileSize;
    const auto snap = [tile](std::int64_t origin, std::int64_t anchor) {
      const std::int64_t cell = floorDiv(origin + anchor, tile);
      return -floorDiv(anchor - cell * tile, tile) * tile;
    };
    nx = snap(nx, anchorX);
    ny = snap(ny, anchorY);
  }
  level = to;
  panned = true;
  originX = nx;
  originY = ny;
  pan(game, 0, 0);
}

void Zoom::pan(const Game& game, std::int64_t dx, std::int64_t dy) {
  if (!panned) {
    Origin(game, originX, originY);
    panned = true;
  }
  if (level == 0) {
    const std::int64_t tile = Global.TileSize;
    restX += dx;
    restY += dy;
    dx = restX / tile * tile;
    dy = restY / tile * tile;
    restX -= dx;
    restY -= dy;
  }
  originX -= dx;
  originY -= dy;
  // The view keeps within a view's size of the floor, so that a pan never loses it for long (nor
  // overflows).
  std::int64_t width = 0, height = 0;
  extentOf(game, width, height);
  if (Global.FloorKind == 0) return;
  const auto keep = [](std::int64_t origin, std::int64_t view, std::int64_t extent) {
    return std::clamp<std::int64_t>(origin, -view, std::max<std::int64_t>(extent, 0));
  };
  originX = keep(originX, viewWidth(), pixelsOf(width, level));
  originY = keep(originY, viewHeight(), pixelsOf(height, level));
  if (level == 0) {
    // Clamped to whole cells as well.
    const std::int64_t tile = Global.TileSize;
    originX = floorDiv(originX, tile) * tile;
    originY = floorDiv(originY, tile) * tile;
  }
}

void Zoom::goThere(Game& game) {
  std::int64_t px = 0, py = 0, x = 0, y = 0;
  engine::CursorPosition(px, py);
  if (!CellAt(game, px, py, x, y)) {
    say("G: the mouse is not over the floor");
    return;
  }
  if (CellValue(game, x, y) < 0) {
    message = Text();
    message.Put("G: no tile at (").Put(x).Put(", ").Put(y).Put(")");
    messageUntil = tick + kMessageTicks;
    return;
  }
  // Placed as a dropped floor places them: standing, the camera on the character.
  character::Character& c = game.character;
  c.X = x;
  c.Y = y;
  c.moving = false;
  c.xInc = c.yInc = 0;
  c.shift = 0;
  c.animationFrameCount = 0;
  game.camera.Init(c.X, c.Y);
  game.floor.Update(game.camera.X, game.camera.Y);
}

void Zoom::prepareTree(Game& game) {
  if (!pictures.Ready()) pictures.Init(assets::FloorImage, Global.TileSize);
  if (Global.FloorKind == 2) {
    if (!quadtree::HasColours(game.floor.quadtreeContent)) {
      quadtree::SetColours(game.floor.quadtreeContent, pictures.Palette());
      FloorChanged();
    }
    return;
  }
  if (Global.FloorKind != 1 || floor::BlockShift(level, Global.TileSize) == 0) {
    // Back above the deep levels before the build came: none is needed yet.
    if (buildAsked) {
      buildAsked = false;
      messageUntil = tick;
    }
    return;
  }
  TreeView& view = game.treeView;
  if (!view.fileTreeBuilt && !view.outOfMemory) {
    if (!buildAsked) {
      // Shown in a frame before the build holds the loop.
      buildAsked = true;
      buildShown = false;
      message = Text();
      message.Put("building the quadtree of the floor's rows");
      messageUntil = INT64_MAX;
      return;
    }
    if (!buildShown) return;
    buildAsked = false;
    messageUntil = tick;
    view.BuildFileTree(game.floor);
  }
  if (view.fileTreeBuilt && !quadtree::HasColours(view.fileTree)) {
    quadtree::SetColours(view.fileTree, pictures.Palette());
    FloorChanged();
  }
}

void Zoom::Update(Game& game) {
  ++tick;
  const auto pressed = [](Key key) { return engine::IsKeyJustPressed(key); };
  const auto held = [](Key key) { return engine::IsKeyPressed(key); };
  if (pressed(Key::Plus)) setLevel(game, level - 1, -1, -1);
  if (pressed(Key::Minus)) setLevel(game, level + 1, -1, -1);
  if (const std::int64_t steps = engine::WheelSteps(); steps != 0) {
    std::int64_t px = 0, py = 0;
    engine::CursorPosition(px, py);
    // Away from the user zooms in, toward level 0.
    if (px >= 0 && py >= 0 && px < viewWidth() && py < viewHeight()) {
      setLevel(game, level - steps, px, py);
    } else {
      setLevel(game, level - steps, -1, -1);
    }
  }
  if (pressed(Key::Home)) {
    if (buildAsked) {
      buildAsked = false;
      messageUntil = tick;
    }
    level = 0;
    panned = false;
    dragging = false;
    restX = restY = 0;
  }

  // A middle drag, or Space + left drag, pans; the press starts it on the view.
  std::int64_t cx = 0, cy = 0;
  const bool middle = held(Key::MouseMiddle);
  const bool spaceLeft = held(Key::Space) && held(Key::MouseLeft);
  if (dragging) {
    // The last motion counts though it came with the release.
    engine::CursorPosition(cx, cy);
    if (cx != dragX || cy != dragY) pan(game, cx - dragX, cy - dragY);
    dragX = cx;
    dragY = cy;
    if (!middle && !spaceLeft) dragging = false;
  } else if (pressed(Key::MouseMiddle) || (held(Key::Space) && pressed(Key::MouseLeft))) {
    engine::CursorPosition(cx, cy);
    if (cx >= 0 && cy >= 0 && cx < viewWidth() && cy < viewHeight()) {
      dragging = true;
      dragX = cx;
      dragY = cy;
      restX = restY = 0;
    }
  }

  if (pressed(Key::G)) goThere(game);
  if (level > 0) {
    if (!(game.floor.fileStamp == seenStamp)) {
      seenStamp = game.floor.fileStamp;
      FloorChanged();
    }
    prepareTree(game);
  }
  if (Shown()) setLines(game);
}

}  // namespace qtree::game
