// A program of the sanitizer build that ends normally; leak_test runs it every way below and
// reads the leak check's verdict at its exit.
//   leak_probe                  shows one frame on a hidden window, as the tools do
//   leak_probe --leak           the same, then loses one allocation of its own
//   leak_probe --dynamic-tls N  makes N small allocations, then uses the thread-local storage
//                               of a library it loads (no window)
#include <dlfcn.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "engine/image.hpp"
#include "engine/run.hpp"

namespace {

class OneFrame : public qtree::engine::Game {
 public:
  qtree::engine::Error Update() override { return std::nullopt; }
  void Draw(qtree::engine::Image&) override {}
  void Layout(std::int64_t, std::int64_t, std::int64_t& width, std::int64_t& height) override {
    width = 64;
    height = 48;
  }
};

// The pointer dies with this frame, so nothing refers to the block when the process ends.
[[gnu::noinline]] void plantedLeak() {
  auto* lost = new std::int64_t[16];
  lost[0] = 1;
  std::printf("planted %lld\n", static_cast<long long>(lost[0]));
}

// The spacers move the heap on by `spacers` blocks of the thread-local block's size class, so
// that a run of consecutive counts puts that block at every place in a page once.
int dynamicTls(long spacers) {
  std::vector<void*> kept;
  for (long i = 0; i < spacers; ++i) kept.push_back(std::malloc(16));
  void* library = dlopen(DYNAMIC_TLS_LIBRARY, RTLD_NOW);
  if (library == nullptr) {
    std::fprintf(stderr, "leak_probe: %s\n", dlerror());
    return 2;
  }
  auto count = reinterpret_cast<std::int64_t (*)()>(dlsym(library, "qtree_count"));
  std::printf("%lld\n", static_cast<long long>(count()));
  for (void* block : kept) std::free(block);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string_view mode = argc > 1 ? argv[1] : "";
  if (mode == "--dynamic-tls" && argc > 2) return dynamicTls(std::strtol(argv[2], nullptr, 10));
  OneFrame game;
  qtree::engine::RunOptions options;
  options.hidden = true;
  options.clock = [] { return 0.0; };
  options.afterFrame = [](const qtree::engine::FrameReport&) { return false; };
  if (auto err = qtree::engine::RunGame(game, options)) {
    std::fprintf(stderr, "leak_probe: %s\n", err->c_str());
    return 2;
  }
  if (mode == "--leak") plantedLeak();
  return 0;
}
