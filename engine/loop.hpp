// One run of a game, the loop that both the desktop's RunGame and the page's frames turn; not for
// game code.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "engine/damage.hpp"
#include "engine/detail.hpp"
#include "engine/frame_log.hpp"
#include "engine/pacer.hpp"
#include "engine/present.hpp"
#include "engine/renderer.hpp"
#include "engine/run.hpp"
#include "engine/window.hpp"
#ifndef __EMSCRIPTEN__
#include "engine/window_loss.hpp"
#endif

namespace qtree::engine::detail {

// Seconds on the steady clock, the loop's clock unless RunOptions gives one.
double SteadySeconds();

// One run of a game: the window, the renderer and everything that lasts
// from one frame to the next. Frame() is one turn of the loop.
class Loop {
 public:
  Loop(Game& game, const RunOptions& options) : game_(game), options_(options) {}
  Loop(const Loop&) = delete;
  Loop& operator=(const Loop&) = delete;
  ~Loop();

  Error Open();

  // Whether the user closed the window and the game lets it close; a close the game refuses is
  // forgotten, so the next one asks again.
  bool ShouldClose();

  // One frame: events, Layout, the ticks due, Draw, and the frame shown.
  // False when the run is over, with `error` set if it failed.
  bool Frame(Error& error);

 private:
  // Draws a frame that goes straight into the window: where the window's
  // buffers hold earlier frames of the same size, only what changed since;
  // a frame that changes much is drawn whole, which costs less than many
  // pieces. True when the frame is to be sent whole, false when `send_`
  // holds the framebuffer's rectangles to send.
  bool drawChanged(std::int64_t screenWidth, std::int64_t screenHeight);

  // Sends the frame to the screen. A frame that may not have reached the
  // window whole is presented again next frame, as if the window had been
  // uncovered.
  void show(bool direct, bool sendWhole);

  Game& game_;
  const RunOptions options_;
  GlfwSession glfw_;
#ifndef __EMSCRIPTEN__
  // Outlives the window, whose tear-down may meet the errors of a window already gone.
  std::unique_ptr<detail::WindowLossWatch> lossWatch_;
#endif
  Window window_;
  detail::Renderer renderer_;
  const std::function<double()> clock_ = options_.clock ? options_.clock : SteadySeconds;
#ifdef __EMSCRIPTEN__
  const bool paced_ = false;  // the page's animation frames pace the loop
#else
  const bool paced_ = !options_.hidden && !options_.clock;
#endif
  std::int64_t maxSide_ = 0;
  detail::Target target_;
  std::int64_t drawCalls_ = 0;
  bool drawing_ = false;  // this frame has begun to draw into the screen texture
  // A shown window leaves out frames that repeat the last one exactly: an idle
  // game then costs the renderer nothing, where a software renderer would
  // scale and copy the same pixels to the window sixty times a second. Tests
  // and tools, which read back and count every frame, draw every frame.
  const bool skipRepeats_ = !options_.hidden;
  detail::BatchMemo shown_;
  int presentedFbWidth_ = -1, presentedFbHeight_ = -1;
  // Whether the screen texture holds the batch that `shown_` keeps.
  bool screenHeld_ = false;
  std::unique_ptr<detail::Presenter> presenter_;
  detail::DamageHistory history_;
  std::vector<Rect> redraw_, send_;  // kept, so that a frame allocates nothing
  detail::Letterbox box_;
  detail::FrameLog frameLog_;
  double start_ = 0;
  std::unique_ptr<detail::FramePacer> pacer_;
  double tickBase_ = 0;  // moved forward when a stall's backlog is dropped
  std::int64_t ticks_ = 0, frame_ = 0;
};

}  // namespace qtree::engine::detail
