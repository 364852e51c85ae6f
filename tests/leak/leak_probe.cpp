// A program of the sanitizer build that shows one frame on a hidden window, as the tools do, and
// ends normally; with --leak it first loses one allocation of its own. leak_test runs it both
// ways: the leak check must stay quiet about the window system and report our leak.
#include <cstdint>
#include <cstdio>
#include <string_view>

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

}  // namespace

int main(int argc, char** argv) {
  OneFrame game;
  qtree::engine::RunOptions options;
  options.hidden = true;
  options.clock = [] { return 0.0; };
  options.afterFrame = [](const qtree::engine::FrameReport&) { return false; };
  if (auto err = qtree::engine::RunGame(game, options)) {
    std::fprintf(stderr, "leak_probe: %s\n", err->c_str());
    return 2;
  }
  if (argc > 1 && std::string_view(argv[1]) == "--leak") plantedLeak();
  return 0;
}
