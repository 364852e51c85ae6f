// Help: the keys, on a band over the view's bottom-left corner while H has
// it on.
//
// The keys are the table kHelpLines, one line a key or group of keys, in the
// order the band shows them; a new key is a new line there. Off (as it
// starts), it draws nothing, so a player who never presses H sees the same
// frames as without it. It keeps nothing but its switch and allocates
// nothing.
//
//   Help help;            // off
//   help.Switch();        // on H
//   help.Draw(screen, y); // each frame, over everything else, its bottom at y
#pragma once

#include <string_view>

#include "engine/image.hpp"
#include "game/band.hpp"

namespace qtree::game {

inline constexpr std::string_view kHelpLines[] = {
    "Keys:",
    "Arrow keys: walk, hold to keep walking",
    "D: debug overlay on or off",
    "T: tree view on or off",
    "H: this help on or off",
    "E: edit mode on or off",
    "  0-9: value to paint",
    "  left drag: paint",
    "  Shift+left drag: box",
    "  right click: pick value",
    "  Delete/Backspace: erase",
    "  F: fill tool, click fills",
    "  Ctrl+Z: undo, Ctrl+Y: redo",
    "  Ctrl+S: save",
    "  R: reload file, drop edits",
};

struct Help {
  bool on = false;

  void Switch() { on = !on; }
  // With the help on: its band, fitted to the view, its bottom at `bottom` (the view's, or the
  // top of edit mode's band). Reads the view's size from Global; changes nothing.
  void Draw(engine::Image& screen, std::int64_t bottom) const;
  // The band as Draw shows it.
  static Band HelpBand();
};

}  // namespace qtree::game
