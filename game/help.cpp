/*
 * Lays out one page of the key help from the global screen size alone, without a running game.
 */
#include "game/help.hpp"

#include <algorithm>

#include "configuration/configuration.hpp"
#include "game/bands.hpp"

namespace qtree::game {

Band Help::HelpBand(std::int64_t page) {
  Bands::Input in;
  // A negative size, such as -5, is laid out as 0.
  in.viewWidth = in.baseWidth = std::max<std::int64_t>(configuration::Global.ScreenWidth, 0);
  in.viewHeight = in.baseHeight = std::max<std::int64_t>(configuration::Global.ScreenHeight, 0);
  in.help = true;
  in.helpPage = page;
  return Bands::Lay(in).help;
}

}  // namespace qtree::game
