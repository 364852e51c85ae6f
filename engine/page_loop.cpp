// The page's loop: the page owns it, and each frame is one call from its animation frames, which
// already follow the display's refresh.
#include <emscripten/emscripten.h>

#include "engine/loop.hpp"
#include "engine/run.hpp"
#include "log/log.hpp"

namespace qtree::engine {
namespace {

void browserFrame(void* arg) {
  auto* loop = static_cast<detail::Loop*>(arg);
  Error error;
  if (loop->Frame(error)) return;
  emscripten_cancel_main_loop();
  delete loop;
  // RunGame has long given way to the page, so nobody is there to take the
  // error: it ends the program as the program would.
  if (error) log::Fatal(*error);
}

}  // namespace

Error RunGame(Game& game, const RunOptions& options) {
  // Kept until the loop ends: the page calls the frames after this returns.
  auto* loop = new detail::Loop(game, options);
  if (Error err = loop->Open()) {
    delete loop;
    return err;
  }
  // Frames at the browser's animation rate. This does not return: the stack
  // stays as it is for the page's calls, and the caller's objects live on.
  emscripten_set_main_loop_arg(browserFrame, loop, 0, 1);
  return std::nullopt;
}

}  // namespace qtree::engine
