// Help: the keys, on a band over the view's bottom-left corner while H has it on.
//
// The keys are the table kHelpLines, one line a key or group of keys, in the order the band
// shows them; a new key is a new line there. Where the view holds fewer rows than the keys
// need, they go into pages (see Bands), each but the last ending in "more: H": H shows the
// next page, and after the last it switches the help off. Off (as it starts), it draws
// nothing, so a player who never presses H sees the same frames as without it. It keeps
// nothing but its switch and its page, and allocates nothing.
//
//   Help help;           // off
//   help.Switch(pages);  // on H: on, the next page, or off after the last
#pragma once

#include <cstdint>
#include <string_view>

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
    "Wheel, +/-: zoom out and in",
    "Middle or Space+left drag: pan",
    "Home: level 0 around the character",
    "G: go to the cell under the mouse",
};

struct Help {
  bool on = false;
  std::int64_t page = 0;  // shown while on, from 0

  // On at its first page, else the next of `pages`, else off.
  void Switch(std::int64_t pages) {
    if (!on) {
      on = true;
      page = 0;
    } else if (page + 1 < pages) {
      ++page;
    } else {
      on = false;
      page = 0;
    }
  }
  // Page `page` of the help as Draw shows it in the view that Global gives.
  static Band HelpBand(std::int64_t page = 0);
};

}  // namespace qtree::game
