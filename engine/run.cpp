#include "engine/run.hpp"

#include <GLFW/glfw3.h>

#include <chrono>
#include <cmath>
#include <thread>

#include "engine/frame_log.hpp"
#include "engine/input_state.hpp"
#include "engine/pacer.hpp"
#include "engine/renderer.hpp"

namespace qtree::engine {
namespace {

struct WindowSettings {
  std::string title;
  WindowResizingMode resizing = WindowResizingMode::Disabled;
};

WindowSettings& settings() {
  static WindowSettings s;
  return s;
}

// GLFW reports errors through a callback; the last one explains a failed call.
std::string& lastGlfwError() {
  static std::string text;
  return text;
}

void onGlfwError(int /*code*/, const char* description) { lastGlfwError() = description; }

std::string glfwReason() {
  return lastGlfwError().empty() ? std::string("unknown reason") : lastGlfwError();
}

// Ends GLFW however RunGame returns.
struct GlfwSession {
  bool ok = false;
  GlfwSession() {
    lastGlfwError().clear();
    glfwSetErrorCallback(onGlfwError);
    ok = glfwInit() == GLFW_TRUE;
  }
  ~GlfwSession() {
    if (ok) glfwTerminate();
  }
};

double steadySeconds() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

constexpr std::int64_t kWindowWidth = 640, kWindowHeight = 480;

struct Key2Glfw {
  Key key;
  int glfwKey;
};
constexpr Key2Glfw kKeyMap[] = {
    {Key::ArrowRight, GLFW_KEY_RIGHT},
    {Key::ArrowLeft, GLFW_KEY_LEFT},
    {Key::ArrowUp, GLFW_KEY_UP},
    {Key::ArrowDown, GLFW_KEY_DOWN},
    {Key::D, GLFW_KEY_D},
    {Key::T, GLFW_KEY_T},
};

class Window {
 public:
  GLFWwindow* handle = nullptr;
  float scaleX = 1, scaleY = 1;  // monitor content scale
  // Keys pressed since the last tick's sample. A tap shorter than a frame is
  // pressed and released within one glfwPollEvents; without this latch the
  // tick would never see it.
  KeySet pressedSinceSample;
  // Kept from the window system's events, so that a frame asks the server
  // nothing: each glfwGet* of these is a round trip to the X server.
  int windowWidth = 0, windowHeight = 0;  // screen coordinates
  int fbWidth = 0, fbHeight = 0;          // framebuffer pixels
  double cursorX = 0, cursorY = 0;        // screen coordinates, inside the window
  // Motion is reported only while the pointer is over the window; outside
  // it, the cursor has to be asked for.
  bool cursorInside = false;
  // The window system lost what the window showed (uncovered, or shown for
  // the first time): it must be presented again even if nothing changed.
  bool damaged = true;

  ~Window() {
    if (handle != nullptr) glfwDestroyWindow(handle);
  }

  Error Open(bool hidden) {
    GLFWmonitor* monitor = glfwGetPrimaryMonitor();
    if (monitor != nullptr) glfwGetMonitorContentScale(monitor, &scaleX, &scaleY);
    const int width = static_cast<int>(std::lround(kWindowWidth * scaleX));
    const int height = static_cast<int>(std::lround(kWindowHeight * scaleY));

    glfwDefaultWindowHints();
    glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 3);
    glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
    glfwWindowHint(GLFW_OPENGL_FORWARD_COMPAT, GLFW_TRUE);
    glfwWindowHint(GLFW_RESIZABLE,
                   settings().resizing == WindowResizingMode::Enabled ? GLFW_TRUE : GLFW_FALSE);
    // Shown only once it stands where it belongs, so it never flashes at 0, 0.
    glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
    handle = glfwCreateWindow(width, height, settings().title.c_str(), nullptr, nullptr);
    if (handle == nullptr) {
      return "cannot create a window with an OpenGL 3.3 core context: " + glfwReason();
    }
    if (monitor != nullptr) {
      int mx = 0, my = 0;
      glfwGetMonitorPos(monitor, &mx, &my);
      if (const GLFWvidmode* mode = glfwGetVideoMode(monitor)) {
        glfwSetWindowPos(handle, mx + (mode->width - width) / 2, my + (mode->height - height) / 3);
      }
    }
    glfwSetWindowUserPointer(handle, this);
    glfwSetKeyCallback(handle, [](GLFWwindow* w, int glfwKey, int, int action, int) {
      if (action != GLFW_PRESS) return;
      auto* self = static_cast<Window*>(glfwGetWindowUserPointer(w));
      for (const auto& [key, mapped] : kKeyMap) {
        if (mapped == glfwKey) self->pressedSinceSample.set(static_cast<std::size_t>(key));
      }
    });
    glfwSetWindowSizeCallback(handle, [](GLFWwindow* w, int width, int height) {
      auto* self = static_cast<Window*>(glfwGetWindowUserPointer(w));
      self->windowWidth = width;
      self->windowHeight = height;
    });
    glfwSetFramebufferSizeCallback(handle, [](GLFWwindow* w, int width, int height) {
      auto* self = static_cast<Window*>(glfwGetWindowUserPointer(w));
      self->fbWidth = width;
      self->fbHeight = height;
    });
    glfwSetCursorPosCallback(handle, [](GLFWwindow* w, double x, double y) {
      auto* self = static_cast<Window*>(glfwGetWindowUserPointer(w));
      self->cursorX = x;
      self->cursorY = y;
    });
    glfwSetCursorEnterCallback(handle, [](GLFWwindow* w, int entered) {
      static_cast<Window*>(glfwGetWindowUserPointer(w))->cursorInside = entered == GLFW_TRUE;
    });
    glfwSetWindowRefreshCallback(handle, [](GLFWwindow* w) {
      static_cast<Window*>(glfwGetWindowUserPointer(w))->damaged = true;
    });
    glfwMakeContextCurrent(handle);
    if (!hidden) glfwShowWindow(handle);
    // Asked once; from here on the size callbacks keep them.
    glfwGetWindowSize(handle, &windowWidth, &windowHeight);
    glfwGetFramebufferSize(handle, &fbWidth, &fbHeight);
    return std::nullopt;
  }

  // Seconds per vertical refresh of the window's monitor.
  double RefreshPeriod() const {
    GLFWmonitor* monitor = glfwGetPrimaryMonitor();
    const GLFWvidmode* mode = monitor != nullptr ? glfwGetVideoMode(monitor) : nullptr;
    const int rate = mode != nullptr && mode->refreshRate > 0 ? mode->refreshRate : 60;
    return 1.0 / rate;
  }

  // The keys of one tick: held now, or pressed since the last tick.
  KeySet SampleKeys() {
    KeySet held = pressedSinceSample;
    pressedSinceSample.reset();
    for (const auto& [key, glfwKey] : kKeyMap) {
      // GLFW keeps the keys' state from events: no round trip.
      if (glfwGetKey(handle, glfwKey) == GLFW_PRESS) held.set(static_cast<std::size_t>(key));
    }
    return held;
  }

  // The cursor in logical screen pixels, from the last events; false when
  // the pointer is outside the window and only AskCursor can tell.
  bool KeptCursor(const detail::Letterbox& box, std::int64_t& x, std::int64_t& y) const {
    if (!cursorInside) return false;
    toLogical(box, cursorX, cursorY, x, y);
    return true;
  }

  // The cursor in logical screen pixels, asked of the window system.
  void AskCursor(const detail::Letterbox& box, std::int64_t& x, std::int64_t& y) const {
    double cx = 0, cy = 0;
    glfwGetCursorPos(handle, &cx, &cy);
    toLogical(box, cx, cy, x, y);
  }

 private:
  // Window coordinates to framebuffer pixels, then back through the letterbox.
  void toLogical(const detail::Letterbox& box, double cx, double cy, std::int64_t& x,
                 std::int64_t& y) const {
    if (windowWidth > 0 && windowHeight > 0) {
      cx *= static_cast<double>(fbWidth) / windowWidth;
      cy *= static_cast<double>(fbHeight) / windowHeight;
    }
    // A minimised window has no framebuffer and so no scale to undo.
    if (!(box.scale > 0)) return;
    x = static_cast<std::int64_t>(std::floor((cx - box.x) / box.scale));
    y = static_cast<std::int64_t>(std::floor((cy - box.y) / box.scale));
  }
};

}  // namespace

void SetWindowTitle(std::string title) { settings().title = std::move(title); }

void SetWindowResizingMode(WindowResizingMode mode) { settings().resizing = mode; }

Error RunGame(Game& game, const RunOptions& options) {
  GlfwSession glfw;
  if (!glfw.ok) return "cannot connect to the window system: " + glfwReason();
  Window window;
  if (Error err = window.Open(options.hidden)) return err;
  detail::Renderer renderer;
  if (Error err = renderer.Init()) return err;
  // A hidden window is a test or a tool: run flat out, never wait for a display.
  glfwSwapInterval(options.hidden ? 0 : 1);

  const auto clock = options.clock ? options.clock : steadySeconds;
  const bool paced = !options.hidden && !options.clock;
  const std::int64_t maxSide = renderer.MaxScreenSide();
  detail::ResetInput();
  detail::Target target;
  std::int64_t drawCalls = 0;
  bool drawing = false;  // this frame has begun to draw into the screen texture
  // A full batch is drawn at once, so a frame's memory stays bounded.
  target.SetFlush([&](const detail::Target& t) {
    if (!drawing) renderer.BeginFrame(t.Width(), t.Height());
    drawing = true;
    drawCalls += renderer.Flush(t);
  });
  // A shown window leaves out frames that repeat the last one exactly: an idle
  // game then costs the renderer nothing, where a software renderer would
  // scale and copy the same pixels to the window sixty times a second. Tests
  // and tools, which read back and count every frame, draw every frame.
  const bool skipRepeats = !options.hidden;
  detail::BatchMemo shown;
  int presentedFbWidth = -1, presentedFbHeight = -1;
  // Whether the screen texture holds the batch that `shown` keeps.
  bool screenHeld = false;
  detail::Letterbox box;
  // The cursor outside the window is asked for only if the game wants it.
  detail::SetCursorQuery(
      [&window, &box](std::int64_t& x, std::int64_t& y) { window.AskCursor(box, x, y); });
  struct ForgetQuery {
    ~ForgetQuery() { detail::SetCursorQuery({}); }
  } forgetQuery;
  detail::FrameLog frameLog;

  const double start = clock();
  detail::FramePacer pacer(start, window.RefreshPeriod());
  double tickBase = start;  // moved forward when a stall's backlog is dropped
  std::int64_t ticks = 0;
  for (std::int64_t frame = 0; !glfwWindowShouldClose(window.handle); ++frame) {
    const double frameStart = clock();
    glfwPollEvents();

    std::int64_t screenWidth = 0, screenHeight = 0;
    game.Layout(static_cast<std::int64_t>(std::lround(window.windowWidth / window.scaleX)),
                static_cast<std::int64_t>(std::lround(window.windowHeight / window.scaleY)),
                screenWidth, screenHeight);
    if (screenWidth <= 0 || screenHeight <= 0 || screenWidth > maxSide || screenHeight > maxSide) {
      return "the logical screen must be from 1 x 1 to " + std::to_string(maxSide) + " x " +
             std::to_string(maxSide) + " pixels, Layout gave " + std::to_string(screenWidth) +
             " x " + std::to_string(screenHeight);
    }
    box = detail::FitScreen(screenWidth, screenHeight, window.fbWidth, window.fbHeight);

    // Tick n is due at tickBase + n / 60; tick 0 is due at once, so the first
    // frame always has one. A millionth of a tick of slack keeps a clock that
    // reads exactly n / 60 from losing tick n to rounding.
    const double elapsedTicks = (frameStart - tickBase) * kTicksPerSecond + 1e-6;
    auto due = static_cast<std::int64_t>(std::floor(elapsedTicks)) + 1 - ticks;
    if (due > kMaxTicksPerFrame) {
      tickBase += static_cast<double>(due - kMaxTicksPerFrame) / kTicksPerSecond;
      due = kMaxTicksPerFrame;
    }
    // Every tick of a frame sees the events polled at its start.
    InputState frameInput;
    const bool cursorKept =
        options.input || window.KeptCursor(box, frameInput.cursorX, frameInput.cursorY);
    for (std::int64_t i = 0; i < due; ++i, ++ticks) {
      if (options.input) {
        detail::BeginTick(options.input(ticks));
      } else {
        frameInput.held = window.SampleKeys();
        detail::BeginTick(frameInput);
        if (!cursorKept) detail::ForgetCursor();
      }
      if (Error err = game.Update()) return err;
    }
    if (!options.input) {
      if (cursorKept) {
        detail::SetCursor(frameInput.cursorX, frameInput.cursorY);
      } else {
        detail::ForgetCursor();
      }
    }

    drawing = false;
    target.Reset(screenWidth, screenHeight);
    drawCalls = 0;
    Image screen = target.ScreenImage();
    game.Draw(screen);
    // Only a frame that fit one batch is whole in the target to compare or to
    // draw straight into the window.
    const bool repeated = skipRepeats && !drawing && shown.Same(target);
    if (!repeated) {
      if (skipRepeats && !drawing) {
        shown.Keep(target);
      } else {
        shown.Forget();
      }
    }
    const bool direct = !options.hidden && !drawing && detail::Renderer::CanDrawDirect(target, box);
    bool present = !repeated || window.damaged || window.fbWidth != presentedFbWidth ||
                   window.fbHeight != presentedFbHeight;
    // The screen texture holds this frame's batch only if it was drawn there.
    auto drawScreen = [&] {
      if (!drawing) renderer.BeginFrame(screenWidth, screenHeight);
      drawing = true;
      target.Flush();
    };
    if (direct) {
      screenHeld = false;
      if (present) drawCalls = renderer.DrawDirect(target, window.fbWidth, window.fbHeight, box);
    } else if (!repeated || !screenHeld) {
      drawScreen();
      screenHeld = skipRepeats;
      present = true;
    }
    FrameReport report;
    report.frame = frame;
    report.ticksSoFar = ticks;
    report.drawCalls = drawCalls;
    report.readScreen = [&] {
      // A frame drawn straight into the window is drawn once more, offscreen,
      // only when asked for.
      if (direct && !screenHeld) {
        drawScreen();
        screenHeld = true;
      }
      return renderer.ReadScreen();
    };
    if (options.afterFrame && !options.afterFrame(report)) break;

    if (present) {
      window.damaged = false;
      presentedFbWidth = window.fbWidth;
      presentedFbHeight = window.fbHeight;
      if (!direct) renderer.Present(window.fbWidth, window.fbHeight, box);
    }
    const double swapped = paced || frameLog.On() ? clock() : 0;
    if (present) glfwSwapBuffers(window.handle);
    if (paced || frameLog.On()) {
      const double ended = clock();
      if (frameLog.On()) frameLog.Add(frame, frameStart - start, due, ended);
      // Where the swap does not wait for a refresh (a virtual display), wait
      // here instead of drawing frames nobody sees at full speed.
      const double next = paced ? pacer.Next(frameStart, swapped, ended) : ended;
      if (next > ended) std::this_thread::sleep_for(std::chrono::duration<double>(next - clock()));
    }
  }
  return std::nullopt;
}

}  // namespace qtree::engine
