#include "game/help.hpp"

#include "configuration/configuration.hpp"

namespace qtree::game {

Band Help::HelpBand() { return Band::Fit(kHelpLines, Band::ViewColumns(), Band::ViewRows()); }

void Help::Draw(engine::Image& screen) const {
  if (!on) return;
  // The bottom corner leaves the top-left one to the tree view's legend.
  const Band band = HelpBand();
  band.Draw(screen, 0, configuration::Global.ScreenHeight - band.Height());
}

}  // namespace qtree::game
