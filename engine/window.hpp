// The game's window (the page's canvas in the browser build) and what its callbacks keep of the
// window system's events between frames; not for game code.
#pragma once

#include <cstdint>
#include <string>

#include "engine/input_state.hpp"
#include "engine/renderer.hpp"
#include "engine/run.hpp"

struct GLFWwindow;

namespace qtree::engine::detail {

// Why the last GLFW call failed, as GLFW said.
std::string GlfwReason();

// Ends GLFW however RunGame returns.
struct GlfwSession {
  bool ok = false;
  GlfwSession();
  ~GlfwSession();
  GlfwSession(const GlfwSession&) = delete;
  GlfwSession& operator=(const GlfwSession&) = delete;
};

class Window {
 public:
  GLFWwindow* handle = nullptr;
  float scaleX = 1, scaleY = 1;  // monitor content scale
  // The presses since the last tick's sample: a tap shorter than a frame is
  // pressed and released within one glfwPollEvents.
  detail::KeyPresses presses;
  // The wheel's turns since the last tick's sample.
  detail::WheelTurns wheel;
  // Kept from the window system's events, so that a frame asks the server
  // nothing: each glfwGet* of these is a round trip to the X server.
  int windowWidth = 0, windowHeight = 0;  // screen coordinates
  int fbWidth = 0, fbHeight = 0;          // framebuffer pixels
  double cursorX = 0, cursorY = 0;        // screen coordinates, inside the window
  // The cursor moved since the last tick's sample; and where a button was let go after such a
  // motion, for the tick that shows the button held through that motion.
  bool movedSinceSample = false;
  bool releasedAfterMotion = false;
  double releaseX = 0, releaseY = 0;
  // Motion is reported only while the pointer is over the window; outside
  // it, the cursor has to be asked for.
  bool cursorInside = false;
  // The window system lost what the window showed (uncovered, or shown for
  // the first time): it must be presented again even if nothing changed.
  bool damaged = true;

  Window() = default;
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;
  ~Window();

  Error Open(bool hidden);

  // Seconds per vertical refresh of the window's monitor.
  double RefreshPeriod() const;

  // The keys of one tick: held now, or pressed since the last tick.
  KeySet SampleKeys();

  // Where a button was let go after a motion since the last sample, once, for the tick right
  // after that sample; false when none was.
  bool TakeReleaseCursor(const detail::Letterbox& box, std::int64_t& x, std::int64_t& y);

  // The cursor in logical screen pixels, from the last events; false when
  // the pointer is outside the window and only AskCursor can tell.
  bool KeptCursor(const detail::Letterbox& box, std::int64_t& x, std::int64_t& y) const;

  // The cursor in logical screen pixels, asked of the window system.
  void AskCursor(const detail::Letterbox& box, std::int64_t& x, std::int64_t& y) const;

#ifdef __EMSCRIPTEN__
  // Gives the canvas's drawing buffer the canvas's size on the page in
  // device pixels, so that the frame is scaled once, here, and whole factors
  // stay crisp. The cursor comes in canvas pixels, so the window's size is
  // counted in them too; the content scale turns them back into page pixels.
  void FollowCanvas();
#endif

 private:
  // The modifiers down at a press count as pressed with it: Ctrl+S typed between two samples,
  // Ctrl let go before the sample that shows S, still reads as Ctrl+S.
  void pressModifiers(int mods);
  // Window coordinates to framebuffer pixels, then back through the letterbox.
  void toLogical(const detail::Letterbox& box, double cx, double cy, std::int64_t& x,
                 std::int64_t& y) const;
};

}  // namespace qtree::engine::detail
