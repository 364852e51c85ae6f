// Zoom: the view's level and pan, switched by the wheel, + and -, a middle (or Space + left)
// drag, Home and G.
//
// Level 0 is the usual view: a cell is TileSize logical pixels. Each level up halves a cell's
// side (floor::CellPixels) until a cell is one pixel (floor::PixelLevel); past that a logical
// pixel covers an aligned block of 2^BlockShift x 2^BlockShift cells. Floor cell x lies at level
// pixel x * CellPixels, or x >> BlockShift at deep levels: the level's pixel grid, to which the
// view's origin (its top-left level pixel) always snaps. The deepest level is the first one at
// which the whole floor (the quadtree's root square; the file floor's widest row by its rows)
// fits the view, never fewer than PixelLevel.
//
// A view that was not panned keeps the camera's cell (or block) at the screen pixel it has at
// level 0: origin = the camera's level pixel - ScreenCenterTile x TileSize. The wheel keeps the
// floor point under the cursor where it is, which pans the view; + and - keep the view's centre
// (and an unpanned view unpanned). A pan lasts across level changes until Home, which goes back
// to level 0 around the camera. At level 0 a pan moves by whole cells, so the level is still
// drawn tile by tile as ever.
//
// G moves the character onto the floor cell under the mouse (at a deep level, the top-left cell
// of the block under it) and the camera onto it, as a dropped floor places them; a cell without
// a tile is refused, and the zoom's band line says so.
//
// At a level of 1 or more, Draw shows the floor through one streaming image, written by
// floor::LevelPictures only when the view or the floor changed (so idle frames repeat), the
// level-0 view as an outline and the character as a marked square of at least 3 x 3 pixels; a
// band line (laid out with the legend, see Bands) says the scale and the cell under the mouse.
// On the quadtree floor the tree gets its colours at the first zoom; on the file floor the first
// zoom to a deep level builds the tree view's tree, a frame with "building" in the band first.
//
// Never used (no wheel, +, -, middle drag, Space drag or G), it changes nothing and draws
// nothing. Memory: the picture and its pixels at the first zoom; nothing per tick.
//
//   Zoom zoom;
//   zoom.Update(game);        // each tick, after the camera's and the floor's update
//   if (zoom.level > 0) zoom.Draw(screen, game);  // in place of the floor and the character
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "engine/image.hpp"
#include "floor/floor_file.hpp"
#include "floor/level_picture.hpp"
#include "game/text.hpp"
#include "quadtree/colours.hpp"

namespace qtree::game {

struct Game;

struct Zoom {
  // Ticks a message of G stays in the band: 3 seconds.
  static constexpr std::int64_t kMessageTicks = 3 * 60;

  std::int64_t level = 0;
  // While panned: the view's top-left level pixel at `level`.
  bool panned = false;
  std::int64_t originX = 0, originY = 0;

  // One tick: the level keys and the wheel, the pan, Home, G, and at a level of 1 or more the
  // tree the picture is drawn from. After the camera's and the floor's update, before edit mode's.
  void Update(Game& game);
  // At a level of 1 or more, or panned: the floor's picture (at level 0 its tiles), with the tree
  // view on its leaves (DrawLeaves), then (at a level of 1 or more) the character's marker and
  // the level-0 view's outline.
  void Draw(engine::Image& screen, const Game& game);
  // The tree view's leaves in view at least 4 pixels wide, their top and left edges outlined
  // (and the tree's far edges); the walk opens no node whose quarters are narrower.
  void DrawLeaves(engine::Image& screen, const Game& game) const;
  // Whether the zoom shows anything of its own (its band line among it).
  bool Shown() const { return level > 0 || panned || messageUntil > tick; }

  // The view's top-left level pixel as the game now stands.
  void Origin(const Game& game, std::int64_t& x, std::int64_t& y) const;
  // The side of the block of cells a logical pixel covers (1 up to PixelLevel).
  std::int64_t BlockSide() const;
  // The floor cell under logical pixel (px, py) of the view (at a deep level the top-left cell of
  // the block there); false when (px, py) is not on the view.
  bool CellAt(const Game& game, std::int64_t px, std::int64_t py, std::int64_t& x,
              std::int64_t& y) const;
  // The screen pixels of the floor cells [x0, x1) x [y0, y1) at this level, as the view shows
  // them (at level 0 unpanned, where today's drawing puts them).
  engine::Rect ScreenOf(const Game& game, std::int64_t x0, std::int64_t y0, std::int64_t x1,
                        std::int64_t y1) const;
  // Floor cell (x, y)'s value, the checkerboard's computed; -1 where no cell is.
  static std::int64_t CellValue(const Game& game, std::int64_t x, std::int64_t y);
  // The deepest level the floor allows now.
  std::int64_t MaxLevel(const Game& game) const;
  // The floor changed (an edit, a reload): the picture is drawn again.
  void FloorChanged() { ++floorChanges; }

  // The band's lines as the last tick left them (none while not Shown()).
  std::int64_t lineCount = 0;
  Text lines[3];
  std::string_view Line(std::int64_t i) const { return lines[i].View(); }

  // A drag that pans: where the cursor was the tick before.
  bool dragging = false;
  std::int64_t dragX = 0, dragY = 0;
  // At level 0 a pan moves by whole cells: the pixels dragged and not yet moved.
  std::int64_t restX = 0, restY = 0;
  std::int64_t tick = 0, messageUntil = 0;
  Text message;
  // The file floor's tree is built in the tick after a frame said so.
  bool buildAsked = false, buildShown = false;

  // The picture and what it was drawn for.
  floor::LevelPictures pictures;
  engine::Image picture;
  bool drawn = false;
  std::int64_t drawnLevel = 0, drawnX = 0, drawnY = 0, drawnChanges = 0;
  std::int64_t floorChanges = 0;
  // Times the picture was written and handed on as changed (tests: idle frames write none).
  std::int64_t pictureWrites = 0;
  // The floor file as the picture last saw it: a reload or a dropped file changes it.
  floor::FileStamp seenStamp;

 private:
  void setLevel(const Game& game, std::int64_t to, std::int64_t anchorX, std::int64_t anchorY);
  void pan(const Game& game, std::int64_t dx, std::int64_t dy);
  void goThere(Game& game);
  void prepareTree(Game& game);
  void say(std::string_view text);
  void setLines(const Game& game);
};

}  // namespace qtree::game
