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
#include "journal/journal.hpp"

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
  // The unsaved edits kept on disk; off unless the program turns it on (see journal_hooks.cpp).
  journal::Journal journal;

  // `diagnostics` goes to the floor's Init.
  void Init(floor::Diagnostics diagnostics = floor::Diagnostics::Write);
  engine::Error Update() override;
  void Draw(engine::Image& screen) override;
  void Layout(std::int64_t outsideWidth, std::int64_t outsideHeight, std::int64_t& screenWidth,
              std::int64_t& screenHeight) override;
  // Refused once while edits are unsaved (see EditMode::MayClose).
  bool MayClose() override {
    if (!edit.MayClose(*this)) return false;
    // A quit without saving gives the edits up (or there are none): their journal goes.
    journal.Discard();
    return true;
  }
  // A close that waited for a save is taken when it ends, with nothing left unsaved.
  bool CloseNow() override {
    if (!edit.closeNow) return false;
    journal.Discard();
    return true;
  }
  void WindowLost() override {
    // A save under way is let finish first; then what it did not save is in the journal.
    edit.FinishSave(*this);
    if (!JournalKeptEdits()) edit.WindowLost(*this);
  }

  // The tree that edits change besides the floor's own: the file floor's tree view tree, once
  // built; nullptr otherwise.
  quadtree::Quadtree* EditedTree();
  // After an edit: the view window refilled and the tree view walked again.
  void EditsChanged();
  // The journal's points (journal_hooks.cpp): after an edit ends, with its undo record; after the
  // floor was loaded (at start, on a drop), the journal of its file replayed as unsaved edits;
  // after the floor was read again from `path` (R, a reload, a drop).
  void JournalEdit(const floor::Changes& undo);
  void RecoverJournal();
  void JournalFloorRead(const std::string& path);
  // Edits recovered from a journal, still unsaved: R drops them.
  bool JournalRecovered() const { return journal.Recovered() && edit.Dirty(); }
  // The window went away: with unsaved edits the journal holds, they are flushed to it and a
  // line says they are kept (true); otherwise nothing is done.
  bool JournalKeptEdits();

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
