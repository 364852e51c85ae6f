// The game loop: a window, 60 ticks a second, one Draw per frame.
//
// RunGame opens a window, then for every frame calls Layout once, Update as
// many times as the tick clock says are due (at least once before the first
// Draw, at most kMaxTicksPerFrame after a stall, the rest dropped) and Draw
// once on a freshly cleared screen image of the size Layout gave. The screen
// image is scaled into the window by the largest factor that keeps its aspect
// ratio, centred, the rest of the window cleared. It returns when the window
// is closed (no error) or something fails (the error's text). A window destroyed from outside
// ends the run as a close does, without asking the game (Game::WindowLost tells it); a cut
// connection to the window system ends the process with status 0 after telling the game. Nothing in
// this layer ends the process. Frames follow the display's refresh where the swap waits for it, and
// elsewhere are paced to the monitor's rate (60 a second when unknown) on absolute deadlines, in
// step with the ticks.
//
// The window opens at 640 x 480 times the monitor's content scale, centred
// horizontally, its top at a third of the spare height, titled as set with
// SetWindowTitle, resizable only after SetWindowResizingMode(Enabled).
//
// Tests and tools replace the clock and the input through RunOptions and run
// the real renderer on a hidden window for an exact number of frames.
//
// In the browser build the page's canvas is the window (it fills the page;
// the content scale is the device pixel ratio) and the page's animation
// frames run the loop, one frame a call: once they do, RunGame does not
// return to its caller, whose objects stay alive, and an error found later
// ends the program with the fatal-error line. Errors before the first frame
// (no WebGL 2, for one) are returned as on the desktop.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "engine/image.hpp"
#include "engine/input.hpp"

namespace qtree::engine {

using Error = std::optional<std::string>;

class Game {
 public:
  virtual ~Game() = default;
  // One tick. A returned error ends the run with that error.
  virtual Error Update() = 0;
  // One frame, on a freshly cleared screen image.
  virtual void Draw(Image& screen) = 0;
  // The logical screen size for the window's inner size (device-independent
  // pixels). Both results must be positive.
  virtual void Layout(std::int64_t outsideWidth, std::int64_t outsideHeight,
                      std::int64_t& screenWidth, std::int64_t& screenHeight) = 0;
  // Asked when the user closes the window: false keeps it open (the game shows why, say unsaved
  // work), and the next close asks again.
  virtual bool MayClose() { return true; }
  // Asked once a frame: true ends the run as an accepted close does. A game that refused a close
  // to finish some work first (a save under way) closes itself so once it is done.
  virtual bool CloseNow() { return false; }
  // Told when the window went away without a close the game could refuse (destroyed by another
  // program, or the connection to the window system cut): the run ends right after, with no
  // error. The game says what is lost; it must not wait for the window.
  virtual void WindowLost() {}
};

enum class WindowResizingMode { Disabled, Enabled };

void SetWindowTitle(std::string title);
void SetWindowResizingMode(WindowResizingMode mode);

inline constexpr int kTicksPerSecond = 60;
inline constexpr int kMaxTicksPerFrame = 5;

// Read back after a frame: the screen image's pixels, rows top first.
struct Pixels {
  std::int64_t width = 0, height = 0;
  std::vector<std::uint8_t> rgba;
  Color At(std::int64_t x, std::int64_t y) const {
    const std::uint8_t* p = &rgba[static_cast<std::size_t>((y * width + x) * 4)];
    return {p[0], p[1], p[2], p[3]};
  }
};

struct FrameReport {
  std::int64_t frame = 0;       // 0 for the first frame
  std::int64_t ticksSoFar = 0;  // Update calls since the run began
  std::int64_t drawCalls = 0;   // OpenGL draw calls this frame's batch took
  // Reads the screen image just drawn (before it is scaled into the window).
  std::function<Pixels()> readScreen;
};

struct RunOptions {
  // Seconds on a monotonic clock; default: the steady clock.
  std::function<double()> clock;
  // The input for a tick (ticks count from 0); default: the window's keyboard.
  std::function<InputState(std::int64_t tick)> input;
  // Keep the window hidden (tests, tools).
  bool hidden = false;
  // After each frame; return false to end the run (without error).
  std::function<bool(const FrameReport&)> afterFrame;
};

Error RunGame(Game& game, const RunOptions& options = {});

}  // namespace qtree::engine
