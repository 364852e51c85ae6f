// Game: the world the engine drives, one tick and one frame at a time.
//
// It owns the camera, the floor and the character by value. Init builds the
// start state (the floor from its source, the character on the floor's
// centre tile, the camera on the character); Update advances one tick in a
// fixed order (the floor file's watch and
// dropped files, debug, tree-view and help switches, blocking test, character,
// camera, floor, tree view); Draw paints the floor, then the character,
// then the tree view when T has it on, then edit mode and the floor's notice, then in debug
// mode the overlay, then the help when H has it on; Layout gives the logical
// screen size, wider and taller in debug mode, taller by edit mode's band (see Bands). Only Update
// changes state; the floor's Init may end the process when its file cannot be opened.
//
//   game::Game g;  // every field zero
//   g.Init();
//   engine::RunGame(g);
#pragma once

#include <cstdint>

#include "camera/camera.hpp"
#include "character/character.hpp"
#include "engine/run.hpp"
#include "floor/floor.hpp"
#include "game/edit_mode.hpp"
#include "game/floor_watch.hpp"
#include "game/help.hpp"
#include "game/tree_view.hpp"

namespace qtree::game {

struct Game : engine::Game {
  camera::Camera camera;
  floor::Floor floor;
  character::Character character;
  // The quadtree over the floor, switched by T; off at start.
  TreeView treeView;
  // The keys, switched by H; off at start.
  Help help;
  // Painting the floor, switched by E; off at start.
  EditMode edit;
  // The floor following its file, and files dropped on the window.
  FloorWatch watch;

  // `diagnostics` goes to the floor's Init.
  void Init(floor::Diagnostics diagnostics = floor::Diagnostics::Write);
  engine::Error Update() override;
  void Draw(engine::Image& screen) override;
  void Layout(std::int64_t outsideWidth, std::int64_t outsideHeight, std::int64_t& screenWidth,
              std::int64_t& screenHeight) override;
  // Refused once while edits are unsaved (see EditMode::MayClose).
  bool MayClose() override { return edit.MayClose(*this); }
  bool CloseNow() override { return edit.closeNow; }
  void WindowLost() override { edit.WindowLost(*this); }

  // The tree that edits change besides the floor's own: the file floor's tree view tree, once
  // built; nullptr otherwise.
  quadtree::Quadtree* EditedTree();
  // After an edit: the view window refilled and the tree view walked again.
  void EditsChanged();

  // The debug overlay over the floor and the character: grid lines lit
  // under the cursor, floor column and row labels, the box around the
  // camera's tile and the position panel. Reads the Game, `Global` and the
  // cursor; keeps and changes nothing.
  void drawDebug(engine::Image& screen) const;
};

// Whether the overlay labels floor column `value` under tiles of `tileSize`
// pixels: always when its decimal text fits the label limit of
// (2 x tileSize) / 16 characters, else only when it is even and not zero,
// so that labels too wide for their tile appear on every other column.
bool columnLabelShown(std::int64_t value, std::int64_t tileSize);

}  // namespace qtree::game
