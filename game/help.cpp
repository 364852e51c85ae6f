#include "game/help.hpp"

#include <algorithm>

#include "configuration/configuration.hpp"

namespace qtree::game {

Band Help::HelpBand() { return Band::Fit(kHelpLines, Band::ViewColumns(), Band::ViewRows()); }

void Help::Draw(engine::Image& screen, std::int64_t bottom) const {
  if (!on) return;
  // The bottom corner leaves the top-left one to the tree view's legend.
  const Band band = HelpBand();
  band.Draw(screen, 0, std::max<std::int64_t>(bottom - band.Height(), 0));
}

}  // namespace qtree::game
