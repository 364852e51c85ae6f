// Only in the sanitizer build: what makes its leak check at exit see our leaks and nothing else,
// with no setting to remember. The settings live in the executable (LeakSanitizer asks these
// functions before it reads LSAN_OPTIONS, so a user's LSAN_OPTIONS still wins).
#include <dlfcn.h>
#include <link.h>

#include <string>
#include <vector>

#include "engine/detail.hpp"

extern "C" {

// Dynamic thread-local storage is not followed. For each block of it, the check guesses where
// the block starts from 16 bytes before it, a layout of C libraries long gone; when the block
// sits 16 bytes into a page it reads a heap header instead and scans from an address near zero,
// and the check dies ("Tracer caught signal 11") in one run of some hundreds. Only the OpenGL
// driver and its compiler keep such storage, and what they allocate is suppressed below anyway.
const char* __lsan_default_options() { return "intercept_tls_get_addr=0"; }

// leak_suppressions.txt, built in.
const char* __lsan_default_suppressions() {
  return reinterpret_cast<const char*>(qtree::engine::detail::leakSuppressions.data());
}

}  // extern "C"

namespace qtree::engine::detail {

// Keeps every library loaded so far (the OpenGL driver, which the context has just loaded,
// among them) until the process ends. The window system unloads the driver when it closes,
// and memory the driver's globals still held then looks leaked, from frames that no longer
// have a name to suppress; kept loaded, the driver holds it to the end as it would have.
void KeepLoadedLibraries() {
  // Names first, reopened after: dlopen is not called while the list is being walked.
  std::vector<std::string> names;
  dl_iterate_phdr(
      [](dl_phdr_info* info, std::size_t, void* out) {
        if (info->dlpi_name != nullptr && info->dlpi_name[0] != '\0') {
          static_cast<std::vector<std::string>*>(out)->emplace_back(info->dlpi_name);
        }
        return 0;
      },
      &names);
  // Reopening a loaded library with RTLD_NOLOAD only raises its flags; the reference the
  // handle holds is kept on purpose.
  for (const std::string& name : names)
    dlopen(name.c_str(), RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
}

}  // namespace qtree::engine::detail
