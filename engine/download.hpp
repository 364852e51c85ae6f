// Handing a file to the user where the program cannot write to the user's disk itself.
//
// In the browser the program's files live in the page's memory: a file it saved there reaches
// the user only as a download. On the desktop files are written in place, and this does
// nothing.
//
//   if (engine::OffersDownloads()) engine::OfferDownload("/floor.txt", "floor.txt");
#pragma once

#include <string>

namespace qtree::engine {

// Whether saved files must be handed over as downloads (the browser).
bool OffersDownloads();
// Offers the file at `path` to the user as a download named `name`; false when it cannot (no
// such file, or downloads are not how files reach the user here).
bool OfferDownload(const std::string& path, const std::string& name);

}  // namespace qtree::engine
