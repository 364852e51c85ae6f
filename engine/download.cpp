#include "engine/download.hpp"

#ifdef __EMSCRIPTEN__
#include <emscripten/emscripten.h>
#endif

namespace qtree::engine {

#ifdef __EMSCRIPTEN__

// The page's own link, clicked: the browser saves the bytes under `name` in the user's
// downloads, as any download. JavaScript, which clang-format would break ("= >").
// clang-format off
EM_JS(int, offerDownloadFromPage, (const char* path, const char* name), {
  try {
    const bytes = FS.readFile(UTF8ToString(path));
    const url = URL.createObjectURL(new Blob([bytes], {type : "application/octet-stream"}));
    const link = document.createElement("a");
    link.href = url;
    link.download = UTF8ToString(name);
    document.body.appendChild(link);
    link.click();
    link.remove();
    setTimeout(() => URL.revokeObjectURL(url), 60000);
    return 1;
  } catch (e) {
    return 0;
  }
});
// clang-format on

bool OffersDownloads() { return true; }

bool OfferDownload(const std::string& path, const std::string& name) {
  return offerDownloadFromPage(path.c_str(), name.c_str()) != 0;
}

#else

bool OffersDownloads() { return false; }

bool OfferDownload(const std::string&, const std::string&) { return false; }

#endif

}  // namespace qtree::engine
