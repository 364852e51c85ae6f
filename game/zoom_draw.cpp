#include <algorithm>
#include <array>
#include <cstdlib>

#include "assets/assets.hpp"
#include "base/wrapping.hpp"
#include "configuration/configuration.hpp"
#include "engine/draw.hpp"
#include "game/game.hpp"
#include "game/zoom.hpp"

namespace qtree::game {
namespace {

using configuration::Global;

constexpr engine::Color kViewColor{255, 255, 255, 255};
constexpr engine::Color kMarkerColor{255, 40, 40, 255};
constexpr engine::Color kRingColor{255, 255, 255, 255};
constexpr engine::Color kBlack{0, 0, 0, 255};
// The marker at its smallest (3 pixels and two rings), and a pixel either side.
constexpr std::int64_t kLeastOutline = 3 + 4 + 4;

// Fills the pixels of r that lie on `clip`.
void fillClipped(engine::Image& screen, engine::Rect r, const engine::Rect& clip,
                 engine::Color color) {
  r = {std::max(r.x0, clip.x0), std::max(r.y0, clip.y0), std::min(r.x1, clip.x1),
       std::min(r.y1, clip.y1)};
  if (r.Empty()) return;
  const auto f = [](std::int64_t v) { return static_cast<float>(v); };
  const float y = (f(r.y0) + f(r.y1)) / 2;
  engine::StrokeLine(screen, f(r.x0), y, f(r.x1), y, f(r.Height()), color, false);
}

// A one-pixel outline just inside r, clipped.
void outline(engine::Image& screen, const engine::Rect& r, const engine::Rect& clip,
             engine::Color color) {
  if (r.Empty()) return;
  fillClipped(screen, {r.x0, r.y0, r.x1, r.y0 + 1}, clip, color);
  fillClipped(screen, {r.x0, r.y1 - 1, r.x1, r.y1}, clip, color);
  fillClipped(screen, {r.x0, r.y0 + 1, r.x0 + 1, r.y1 - 1}, clip, color);
  fillClipped(screen, {r.x1 - 1, r.y0 + 1, r.x1, r.y1 - 1}, clip, color);
}

engine::Rect grown(const engine::Rect& r, std::int64_t by) {
  return {r.x0 - by, r.y0 - by, r.x1 + by, r.y1 + by};
}

}  // namespace

void Zoom::setLines(const Game& game) {
  for (Text& line : lines) line = Text();
  lineCount = 0;
  const std::int64_t tile = Global.TileSize;
  const int shift = floor::BlockShift(level, tile);
  const std::int64_t cell = floor::CellPixels(level, tile);
  Text& scale = lines[lineCount++];
  scale.Put("level ").Put(level).Put(" of ").Put(MaxLevel(game)).Put(", ");
  if (shift > 0) {
    const std::int64_t side = std::int64_t{1} << shift;
    scale.Put("1 : ").Put(side).Put(", a pixel is ").Put(side).Put(" x ").Put(side).Put(" cells");
  } else if (cell > 1) {
    scale.Put(cell).Put(" : 1, a cell is ").Put(cell).Put(" x ").Put(cell).Put(" pixels");
  } else {
    scale.Put("1 : 1, a cell is a pixel");
  }
  if (panned) scale.Put(", panned (Home: back)");
  std::int64_t px = 0, py = 0, x = 0, y = 0;
  engine::CursorPosition(px, py);
  if (CellAt(game, px, py, x, y)) {
    Text& at = lines[lineCount++];
    at.Put(shift > 0 ? "mouse: the block at (" : "mouse: cell (").Put(x).Put(", ").Put(y).Put(")");
  }
  if (messageUntil > tick) lines[lineCount++].Put(message.View());
}

void Zoom::Draw(engine::Image& screen, const Game& game) {
  if (buildAsked) buildShown = true;
  const std::int64_t tile = Global.TileSize;
  const std::int64_t width = std::max<std::int64_t>(Global.NumTileX * tile, 0);
  const std::int64_t height = std::max<std::int64_t>(Global.NumTileY * tile, 0);
  const engine::Rect view{0, 0, width, height};
  std::int64_t ox = 0, oy = 0;
  Origin(game, ox, oy);

  if (level == 0) {
    // A pan at level 0 moves by whole cells: the tiles as the floor draws them, from farther off.
    const auto cells = [tile](std::int64_t at) {
      return at / tile - (at % tile != 0 && at < 0 ? 1 : 0);
    };
    const std::int64_t left = cells(ox), top = cells(oy);
    for (std::int64_t j = 0; j < Global.NumTileY; ++j) {
      for (std::int64_t i = 0; i < Global.NumTileX; ++i) {
        const std::int64_t v = CellValue(game, left + i, top + j);
        if (v < 0) continue;
        const std::int64_t shiftX = wrappingMul(v, tile);
        engine::DrawImageOptions op;
        op.geoM.Translate(static_cast<double>(i * tile), static_cast<double>(j * tile));
        screen.DrawImage(assets::FloorImage.SubImage({shiftX, 0, wrappingAdd(shiftX, tile), tile}),
                         op);
      }
    }
    character::Draw(game.character, screen, Global.ScreenCenterTileX + left,
                    Global.ScreenCenterTileY + top);
  } else {
    if (picture.Empty()) picture = engine::Image::Blank(width, height);
    // The picture is a ring: level pixel (X, Y) lives at (X mod width, Y mod height), so a pan
    // writes and sends only what comes into view, and the view is the ring cut where its origin
    // falls.
    const auto mod = [](std::int64_t a, std::int64_t n) { return ((a % n) + n) % n; };
    if (!drawn || drawnLevel != level || drawnX != ox || drawnY != oy ||
        drawnChanges != floorChanges) {
      const quadtree::Quadtree* tree = Global.FloorKind == 2         ? &game.floor.quadtreeContent
                                       : game.treeView.fileTreeBuilt ? &game.treeView.fileTree
                                                                     : nullptr;
      auto* ring = reinterpret_cast<quadtree::Rgba*>(picture.Pixels());
      // The level pixels [x0, x1) x [y0, y1), at most the view's size, cut where the ring wraps.
      const auto draw = [&](std::int64_t x0, std::int64_t y0, std::int64_t x1, std::int64_t y1) {
        for (std::int64_t y = y0; y < y1;) {
          const std::int64_t ty = mod(y, height), rows = std::min(y1 - y, height - ty);
          for (std::int64_t x = x0; x < x1;) {
            const std::int64_t tx = mod(x, width), columns = std::min(x1 - x, width - tx);
            pictures.Draw(game.floor, tree, level, x, y, columns, rows, ring + ty * width + tx,
                          width);
            picture.PixelsChanged({tx, ty, tx + columns, ty + rows});
            x += columns;
          }
          y += rows;
        }
      };
      const std::int64_t dx = ox - drawnX, dy = oy - drawnY;
      if (ring == nullptr) {
        // Nothing to write into.
      } else if (drawn && drawnLevel == level && drawnChanges == floorChanges &&
                 std::abs(dx) < width && std::abs(dy) < height) {
        // A pan: only the columns and rows that come into view.
        if (dx > 0) draw(drawnX + width, oy, ox + width, oy + height);
        if (dx < 0) draw(ox, oy, drawnX, oy + height);
        const std::int64_t left = std::max(ox, drawnX), right = std::min(ox, drawnX) + width;
        if (dy > 0) draw(left, drawnY + height, right, oy + height);
        if (dy < 0) draw(left, oy, right, drawnY);
      } else {
        draw(ox, oy, ox + width, oy + height);
      }
      drawn = true;
      drawnLevel = level;
      drawnX = ox;
      drawnY = oy;
      drawnChanges = floorChanges;
      ++pictureWrites;
    }
    // The ring cut at the origin: up to four pieces, each where it shows.
    const std::int64_t sx = mod(ox, width), sy = mod(oy, height);
    for (const auto& [from, to, screenX] : {std::array<std::int64_t, 3>{sx, width, 0},
                                            std::array<std::int64_t, 3>{0, sx, width - sx}}) {
      for (const auto& [top, bottom, screenY] : {std::array<std::int64_t, 3>{sy, height, 0},
                                                 std::array<std::int64_t, 3>{0, sy, height - sy}}) {
        if (from >= to || top >= bottom) continue;
        engine::DrawImageOptions op;
        op.geoM.Translate(static_cast<double>(screenX), static_cast<double>(screenY));
        screen.DrawImage(picture.SubImage({from, top, to, bottom}), op);
      }
    }
    if (game.treeView.on) DrawLeaves(screen, game);
  }

  // The character marked, and over it the level-0 view around the camera: never narrower than
  // kLeastOutline, centred where it lies, so that zoomed far out it frames the marker rather
  // than hiding under it.
  const std::int64_t viewX = game.camera.X - Global.ScreenCenterTileX;
  const std::int64_t viewY = game.camera.Y - Global.ScreenCenterTileY;
  engine::Rect shown =
      ScreenOf(game, viewX, viewY, viewX + Global.NumTileX, viewY + Global.NumTileY);
  if (level > 0) {
    const auto widen = [](std::int64_t& a, std::int64_t& b) {
      if (b - a >= kLeastOutline) return;
      a -= (kLeastOutline - (b - a)) / 2;
      b = a + kLeastOutline;
    };
    widen(shown.x0, shown.x1);
    widen(shown.y0, shown.y1);
  }
  if (level > 0) {
    const character::Character& c = game.character;
    engine::Rect at = ScreenOf(game, c.X, c.Y, c.X + 1, c.Y + 1);
    const std::int64_t cell = at.Width();
    if (cell > 1) {
      // The slide under way, scaled to the level.
      const std::int64_t by = c.shift * cell / tile;
      const std::int64_t dx = c.orientation == character::OrientationRight  ? by
                              : c.orientation == character::OrientationLeft ? -by
                                                                            : 0;
      const std::int64_t dy = c.orientation == character::OrientationDown ? by
                              : c.orientation == character::OrientationUp ? -by
                                                                          : 0;
      at = {at.x0 + dx, at.y0 + dy, at.x1 + dx, at.y1 + dy};
    }
    if (cell < 3) at = {at.x0 - 1, at.y0 - 1, at.x0 + 2, at.y0 + 2};
    fillClipped(screen, grown(at, 2), view, kBlack);
    fillClipped(screen, grown(at, 1), view, kRingColor);
    fillClipped(screen, at, view, kMarkerColor);
  }
  outline(screen, shown, view, kViewColor);
}

}  // namespace qtree::game

namespace qtree::game {

void Zoom::DrawLeaves(engine::Image& screen, const Game& game) const {
  const quadtree::Quadtree* tree = Global.FloorKind == 2         ? &game.floor.quadtreeContent
                                   : game.treeView.fileTreeBuilt ? &game.treeView.fileTree
                                                                 : nullptr;
  if (tree == nullptr) return;
  const quadtree::NodeRef root = tree->Root();
  if (!root) return;
  const std::int64_t tile = Global.TileSize;
  const engine::Rect view{0, 0, std::max<std::int64_t>(Global.NumTileX * tile, 0),
                          std::max<std::int64_t>(Global.NumTileY * tile, 0)};
  constexpr engine::Color kLineColor{255, 0, 255, 255};
  constexpr std::int64_t kLeast = 4;
  // Depth first; a node off the view, or whose quarters would be narrower than kLeast pixels, is
  // not opened, so the walk costs the leaves drawn, never the cells in view.
  const auto visit = [&](const auto& self, const quadtree::node& n) -> void {
    const engine::Rect r =
        ScreenOf(game, n.topLeftX, n.topLeftY, n.topLeftX + n.width, n.topLeftY + n.height);
    if (r.x1 <= view.x0 || r.y1 <= view.y0 || r.x0 >= view.x1 || r.y0 >= view.y1) return;
    if (n.isLeaf) {
      // The top and left edges, as the tree view draws them at level 0: a row of leaves shares
      // one line between two.
      if (r.Width() >= kLeast) {
        fillClipped(screen, {r.x0, r.y0, r.x1, r.y0 + 1}, view, kLineColor);
        fillClipped(screen, {r.x0, r.y0, r.x0 + 1, r.y1}, view, kLineColor);
      }
      return;
    }
    if (r.Width() / 2 < kLeast) return;
    for (const quadtree::ChildRef ref :
         {n.topLeftNode, n.topRightNode, n.bottomLeftNode, n.bottomRightNode}) {
      if (const quadtree::NodeRef child = n.child(ref)) self(self, *child);
    }
  };
  visit(visit, *root);
  // The far edges of the tree's square close its last leaves.
  const engine::Rect r = ScreenOf(game, root->topLeftX, root->topLeftY,
                                  root->topLeftX + root->width, root->topLeftY + root->height);
  fillClipped(screen, {r.x1 - 1, r.y0, r.x1, r.y1}, view, kLineColor);
  fillClipped(screen, {r.x0, r.y1 - 1, r.x1, r.y1}, view, kLineColor);
}

}  // namespace qtree::game
