// The desktop's loop: RunGame turns the frames itself until the window closes or a frame fails.
#include "engine/loop.hpp"
#include "engine/run.hpp"

namespace qtree::engine {

Error RunGame(Game& game, const RunOptions& options) {
  detail::Loop loop(game, options);
  if (Error err = loop.Open()) return err;
  Error error;
  while (!loop.ShouldClose() && loop.Frame(error)) {
  }
  return error;
}

}  // namespace qtree::engine
