#include "engine/run.hpp"

#include <GLFW/glfw3.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <thread>

#include "engine/damage.hpp"
#include "engine/frame_log.hpp"
#include "engine/input_state.hpp"
#include "engine/pacer.hpp"
#include "engine/present.hpp"
#include "engine/renderer.hpp"
#include "engine/window_loss.hpp"

#ifdef __EMSCRIPTEN__
// In the browser the page owns the loop: each frame is one call from its
// animation frames, which already follow the display's refresh. The page's
// canvas stands for the window; its drawing buffer follows the canvas's size
// on the page times the device pixel ratio, the content scale of the
// desktop's monitor. The browser's GLFW is the 3.2 API without monitors, so
// the calls about them are left out there.
#include <emscripten/emscripten.h>
#include <emscripten/html5.h>

#include "log/log.hpp"
#endif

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

#ifdef __EMSCRIPTEN__
constexpr const char* kCanvas = "#canvas";
#else
constexpr std::int64_t kWindowWidth = 640, kWindowHeight = 480;
#endif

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
    {Key::H, GLFW_KEY_H},
    {Key::E, GLFW_KEY_E},
    {Key::R, GLFW_KEY_R},
    {Key::S, GLFW_KEY_S},
    {Key::Y, GLFW_KEY_Y},
    {Key::Z, GLFW_KEY_Z},
    {Key::F, GLFW_KEY_F},
    {Key::Digit0, GLFW_KEY_0},
    {Key::Digit1, GLFW_KEY_1},
    {Key::Digit2, GLFW_KEY_2},
    {Key::Digit3, GLFW_KEY_3},
    {Key::Digit4, GLFW_KEY_4},
    {Key::Digit5, GLFW_KEY_5},
    {Key::Digit6, GLFW_KEY_6},
    {Key::Digit7, GLFW_KEY_7},
    {Key::Digit8, GLFW_KEY_8},
    {Key::Digit9, GLFW_KEY_9},
    {Key::Digit0, GLFW_KEY_KP_0},
    {Key::Digit1, GLFW_KEY_KP_1},
    {Key::Digit2, GLFW_KEY_KP_2},
    {Key::Digit3, GLFW_KEY_KP_3},
    {Key::Digit4, GLFW_KEY_KP_4},
    {Key::Digit5, GLFW_KEY_KP_5},
    {Key::Digit6, GLFW_KEY_KP_6},
    {Key::Digit7, GLFW_KEY_KP_7},
    {Key::Digit8, GLFW_KEY_KP_8},
    {Key::Digit9, GLFW_KEY_KP_9},
    {Key::Delete, GLFW_KEY_DELETE},
    {Key::Backspace, GLFW_KEY_BACKSPACE},
    {Key::Shift, GLFW_KEY_LEFT_SHIFT},
    {Key::Shift, GLFW_KEY_RIGHT_SHIFT},
    {Key::Control, GLFW_KEY_LEFT_CONTROL},
    {Key::Control, GLFW_KEY_RIGHT_CONTROL},
};
// The mouse's buttons, read as keys.
constexpr Key2Glfw kButtonMap[] = {
    {Key::MouseLeft, GLFW_MOUSE_BUTTON_LEFT},
    {Key::MouseRight, GLFW_MOUSE_BUTTON_RIGHT},
};

class Window {
 public:
  GLFWwindow* handle = nullptr;
  float scaleX = 1, scaleY = 1;  // monitor content scale
  // The presses since the last tick's sample: a tap shorter than a frame is
  // pressed and released within one glfwPollEvents.
  detail::KeyPresses presses;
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

  ~Window() {
    if (handle != nullptr) glfwDestroyWindow(handle);
  }

  Error Open(bool hidden) {
#ifdef __EMSCRIPTEN__
    FollowCanvas();
    const int width = fbWidth, height = fbHeight;
    glfwDefaultWindowHints();
    // The canvas shows the frame's colours as the window does, ignoring
    // alpha, with nothing smoothed.
    glfwWindowHint(GLFW_ALPHA_BITS, 0);
    glfwWindowHint(GLFW_DEPTH_BITS, 0);
    glfwWindowHint(GLFW_STENCIL_BITS, 0);
    glfwWindowHint(GLFW_SAMPLES, 0);
#else
    GLFWmonitor* monitor = glfwGetPrimaryMonitor();
    if (monitor != nullptr) glfwGetMonitorContentScale(monitor, &scaleX, &scaleY);
    const int width = static_cast<int>(std::lround(kWindowWidth * scaleX));
    const int height = static_cast<int>(std::lround(kWindowHeight * scaleY));

    glfwDefaultWindowHints();
#endif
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
#ifndef __EMSCRIPTEN__
    if (monitor != nullptr) {
      int mx = 0, my = 0;
      glfwGetMonitorPos(monitor, &mx, &my);
      if (const GLFWvidmode* mode = glfwGetVideoMode(monitor)) {
        glfwSetWindowPos(handle, mx + (mode->width - width) / 2, my + (mode->height - height) / 3);
      }
    }
#endif
    glfwSetWindowUserPointer(handle, this);
    glfwSetKeyCallback(handle, [](GLFWwindow* w, int glfwKey, int, int action, int mods) {
      if (action != GLFW_PRESS) return;
      auto* self = static_cast<Window*>(glfwGetWindowUserPointer(w));
      self->pressModifiers(mods);
      for (const auto& [key, mapped] : kKeyMap) {
        if (mapped == glfwKey) self->presses.Press(key);
      }
    });
    glfwSetMouseButtonCallback(handle, [](GLFWwindow* w, int button, int action, int mods) {
      auto* self = static_cast<Window*>(glfwGetWindowUserPointer(w));
      if (action == GLFW_RELEASE && self->movedSinceSample) {
        // The events come in order: a motion and then the release, both since the last tick,
        // would otherwise reach the game as a button already up at the motion's end.
        for (const auto& [key, mapped] : kButtonMap) {
          if (mapped == button) self->presses.ReleaseAfterMotion(key);
        }
        self->releasedAfterMotion = true;
        self->releaseX = self->cursorX;
        self->releaseY = self->cursorY;
      }
      if (action != GLFW_PRESS) return;
      self->pressModifiers(mods);
      for (const auto& [key, mapped] : kButtonMap) {
        if (mapped == button) self->presses.Press(key);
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
      self->movedSinceSample = true;
    });
    glfwSetCursorEnterCallback(handle, [](GLFWwindow* w, int entered) {
      static_cast<Window*>(glfwGetWindowUserPointer(w))->cursorInside = entered == GLFW_TRUE;
    });
    // The page's GLFW copies a file dropped on the canvas into the page's file system first, so
    // both builds hand the game a path it can read.
    glfwSetDropCallback(handle, [](GLFWwindow*, int count, const char** paths) {
      std::vector<std::string> dropped;
      for (int i = 0; i < count; ++i) dropped.emplace_back(paths[i]);
      DropFiles(dropped);
    });
    glfwSetWindowRefreshCallback(handle, [](GLFWwindow* w) {
      static_cast<Window*>(glfwGetWindowUserPointer(w))->damaged = true;
    });
    glfwMakeContextCurrent(handle);
    detail::KeepLoadedLibraries();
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

  // The modifiers down at a press count as pressed with it: Ctrl+S typed between two samples,
  // Ctrl let go before the sample that shows S, still reads as Ctrl+S.
  void pressModifiers(int mods) {
    if ((mods & GLFW_MOD_CONTROL) != 0) presses.Press(Key::Control);
    if ((mods & GLFW_MOD_SHIFT) != 0) presses.Press(Key::Shift);
  }

  // The keys of one tick: held now, or pressed since the last tick.
  KeySet SampleKeys() {
    KeySet down;
    for (const auto& [key, glfwKey] : kKeyMap) {
      // GLFW keeps the keys' state from events: no round trip.
      if (glfwGetKey(handle, glfwKey) == GLFW_PRESS) down.set(static_cast<std::size_t>(key));
    }
    for (const auto& [key, button] : kButtonMap) {
      if (glfwGetMouseButton(handle, button) == GLFW_PRESS) down.set(static_cast<std::size_t>(key));
    }
    movedSinceSample = false;
    return presses.Sample(down);
  }

  // Where a button was let go after a motion since the last sample, once, for the tick right
  // after that sample; false when none was.
  bool TakeReleaseCursor(const detail::Letterbox& box, std::int64_t& x, std::int64_t& y) {
    if (!releasedAfterMotion) return false;
    releasedAfterMotion = false;
    toLogical(box, releaseX, releaseY, x, y);
    return true;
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
#ifdef __EMSCRIPTEN__
    // The page tells nothing of a pointer outside the canvas: it is then off
    // the screen.
    (void)box;
    x = y = -1;
#else
    double cx = 0, cy = 0;
    glfwGetCursorPos(handle, &cx, &cy);
    toLogical(box, cx, cy, x, y);
#endif
  }

#ifdef __EMSCRIPTEN__
  // Gives the canvas's drawing buffer the canvas's size on the page in
  // device pixels, so that the frame is scaled once, here, and whole factors
  // stay crisp. The cursor comes in canvas pixels, so the window's size is
  // counted in them too; the content scale turns them back into page pixels.
  void FollowCanvas() {
    double cssWidth = 0, cssHeight = 0;
    emscripten_get_element_css_size(kCanvas, &cssWidth, &cssHeight);
    const double ratio = emscripten_get_device_pixel_ratio();
    const int width = std::max(1, static_cast<int>(std::lround(cssWidth * ratio)));
    const int height = std::max(1, static_cast<int>(std::lround(cssHeight * ratio)));
    if (width != fbWidth || height != fbHeight) {
      emscripten_set_canvas_element_size(kCanvas, width, height);
    }
    fbWidth = windowWidth = width;
    fbHeight = windowHeight = height;
    scaleX = scaleY = static_cast<float>(ratio);
  }
#endif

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

namespace {

// One run of a game: the window, the renderer and everything that lasts
// from one frame to the next. Frame() is one turn of the loop.
class Loop {
 public:
  Loop(Game& game, const RunOptions& options) : game_(game), options_(options) {}
  Loop(const Loop&) = delete;
  Loop& operator=(const Loop&) = delete;
  ~Loop() { detail::SetCursorQuery({}); }

  Error Open() {
    if (!glfw_.ok) return "cannot connect to the window system: " + glfwReason();
    if (Error err = window_.Open(options_.hidden)) return err;
#ifndef __EMSCRIPTEN__
    lossWatch_ =
        std::make_unique<detail::WindowLossWatch>(window_.handle, [this] { game_.WindowLost(); });
#endif
    if (Error err = renderer_.Init()) return err;
#ifndef __EMSCRIPTEN__
    // A hidden window is a test or a tool: run flat out, never wait for a display.
    glfwSwapInterval(options_.hidden ? 0 : 1);
#endif
    presenter_ = std::make_unique<detail::Presenter>(window_.handle);
    maxSide_ = renderer_.MaxScreenSide();
    detail::ResetInput();
    // A full batch is drawn at once, so a frame's memory stays bounded.
    target_.SetFlush([this](const detail::Target& t) {
      if (!drawing_) renderer_.BeginFrame(t.Width(), t.Height());
      drawing_ = true;
      drawCalls_ += renderer_.Flush(t);
    });
    // The cursor outside the window is asked for only if the game wants it.
    detail::SetCursorQuery(
        [this](std::int64_t& x, std::int64_t& y) { window_.AskCursor(box_, x, y); });
    start_ = clock_();
    pacer_ = std::make_unique<detail::FramePacer>(start_, window_.RefreshPeriod());
    tickBase_ = start_;
    return std::nullopt;
  }

  // Whether the user closed the window and the game lets it close; a close the game refuses is
  // forgotten, so the next one asks again.
  bool ShouldClose() {
#ifndef __EMSCRIPTEN__
    if (lossWatch_ && lossWatch_->Destroyed()) {
      game_.WindowLost();
      return true;
    }
#endif
    if (glfwWindowShouldClose(window_.handle) == 0) return false;
    if (game_.MayClose()) return true;
    glfwSetWindowShouldClose(window_.handle, GLFW_FALSE);
    return false;
  }

  // One frame: events, Layout, the ticks due, Draw, and the frame shown.
  // False when the run is over, with `error` set if it failed.
  bool Frame(Error& error) {
    const std::int64_t frame = frame_++;
    const double frameStart = clock_();
    glfwPollEvents();
#ifdef __EMSCRIPTEN__
    window_.FollowCanvas();
#else
    // A window destroyed from outside is never drawn into again: the driver may free what it
    // drew it with while a frame is being rendered. ShouldClose ends the run next.
    if (lossWatch_ && lossWatch_->Destroyed()) return true;
#endif
    std::int64_t screenWidth = 0, screenHeight = 0;
    game_.Layout(static_cast<std::int64_t>(std::lround(window_.windowWidth / window_.scaleX)),
                 static_cast<std::int64_t>(std::lround(window_.windowHeight / window_.scaleY)),
                 screenWidth, screenHeight);
    if (screenWidth <= 0 || screenHeight <= 0 || screenWidth > maxSide_ ||
        screenHeight > maxSide_) {
      error = "the logical screen must be from 1 x 1 to " + std::to_string(maxSide_) + " x " +
              std::to_string(maxSide_) + " pixels, Layout gave " + std::to_string(screenWidth) +
              " x " + std::to_string(screenHeight);
      return false;
    }
    box_ = detail::FitScreen(screenWidth, screenHeight, window_.fbWidth, window_.fbHeight);

    // Tick n is due at tickBase + n / 60; tick 0 is due at once, so the first
    // frame always has one. A millionth of a tick of slack keeps a clock that
    // reads exactly n / 60 from losing tick n to rounding.
    const double elapsedTicks = (frameStart - tickBase_) * kTicksPerSecond + 1e-6;
    auto due = static_cast<std::int64_t>(std::floor(elapsedTicks)) + 1 - ticks_;
    if (due > kMaxTicksPerFrame) {
      tickBase_ += static_cast<double>(due - kMaxTicksPerFrame) / kTicksPerSecond;
      due = kMaxTicksPerFrame;
    }
    // Every tick of a frame sees the events polled at its start.
    InputState frameInput;
    const bool cursorKept =
        options_.input || window_.KeptCursor(box_, frameInput.cursorX, frameInput.cursorY);
    for (std::int64_t i = 0; i < due; ++i, ++ticks_) {
      if (options_.input) {
        detail::BeginTick(options_.input(ticks_));
      } else {
        frameInput.held = window_.SampleKeys();
        InputState atRelease = frameInput;
        if (window_.TakeReleaseCursor(box_, atRelease.cursorX, atRelease.cursorY)) {
          detail::BeginTick(atRelease);
        } else {
          detail::BeginTick(frameInput);
          if (!cursorKept) detail::ForgetCursor();
        }
      }
      if (Error err = game_.Update()) {
        error = std::move(err);
        return false;
      }
    }
    if (!options_.input) {
      if (cursorKept) {
        detail::SetCursor(frameInput.cursorX, frameInput.cursorY);
      } else {
        detail::ForgetCursor();
      }
    }

    drawing_ = false;
    target_.Reset(screenWidth, screenHeight);
    drawCalls_ = 0;
    Image screen = target_.ScreenImage();
    game_.Draw(screen);
    // Only a frame that fit one batch is whole in the target to compare or to
    // draw straight into the window.
    const bool repeated = skipRepeats_ && !drawing_ && shown_.Same(target_);
    if (!repeated) {
      if (skipRepeats_ && !drawing_) {
        shown_.Keep(target_);
      } else {
        shown_.Forget();
      }
    }
    if (window_.fbWidth != presentedFbWidth_ || window_.fbHeight != presentedFbHeight_) {
      presenter_->Resized();
    }
    const bool direct =
        !options_.hidden && !drawing_ && detail::Renderer::CanDrawDirect(target_, box_);
    bool present = !repeated || window_.damaged || window_.fbWidth != presentedFbWidth_ ||
                   window_.fbHeight != presentedFbHeight_;
    // The screen texture holds this frame's batch only if it was drawn there.
    auto drawScreen = [&] {
      if (!drawing_) renderer_.BeginFrame(screenWidth, screenHeight);
      drawing_ = true;
      target_.Flush();
    };
    const bool sendWhole = direct && present ? drawChanged(screenWidth, screenHeight) : true;
    if (direct) {
      screenHeld_ = false;
    } else if (!repeated || !screenHeld_) {
      drawScreen();
      screenHeld_ = skipRepeats_;
      present = true;
    }
    FrameReport report;
    report.frame = frame;
    report.ticksSoFar = ticks_;
    report.drawCalls = drawCalls_;
    report.readScreen = [&] {
      // A frame drawn straight into the window is drawn once more, offscreen,
      // only when asked for.
      if (direct && !screenHeld_) {
        drawScreen();
        screenHeld_ = true;
      }
      return renderer_.ReadScreen();
    };
    if (options_.afterFrame && !options_.afterFrame(report)) return false;

    if (present) {
      window_.damaged = false;
      presentedFbWidth_ = window_.fbWidth;
      presentedFbHeight_ = window_.fbHeight;
      if (!direct) renderer_.Present(window_.fbWidth, window_.fbHeight, box_);
    }
    const double swapped = paced_ || frameLog_.On() ? clock_() : 0;
    if (present) show(direct, sendWhole);
    if (paced_ || frameLog_.On()) {
      const double ended = clock_();
      if (frameLog_.On()) frameLog_.Add(frame, frameStart - start_, due, ended - frameStart);
      // Where the swap does not wait for a refresh (a virtual display), wait
      // here instead of drawing frames nobody sees at full speed.
      const double next = paced_ ? pacer_->Next(frameStart, swapped, ended) : ended;
      if (next > ended) std::this_thread::sleep_for(std::chrono::duration<double>(next - clock_()));
    }
    return true;
  }

 private:
  // Draws a frame that goes straight into the window: where the window's
  // buffers hold earlier frames of the same size, only what changed since;
  // a frame that changes much is drawn whole, which costs less than many
  // pieces. True when the frame is to be sent whole, false when `send_`
  // holds the framebuffer's rectangles to send.
  bool drawChanged(std::int64_t screenWidth, std::int64_t screenHeight) {
    const bool sameSize =
        window_.fbWidth == presentedFbWidth_ && window_.fbHeight == presentedFbHeight_;
    if (!sameSize) history_.Forget();
    history_.Measure(target_);
    const auto area = [](const std::vector<Rect>& rects) {
      std::int64_t sum = 0;
      for (const Rect& r : rects) sum += r.Width() * r.Height();
      return sum;
    };
    const std::int64_t half = screenWidth * screenHeight / 2;
    const bool redrawPart =
        history_.ChangedSince(presenter_->BackBufferAge(), redraw_) && area(redraw_) <= half;
    bool sendWhole =
        window_.damaged || !presenter_->CanPresentPart() || !history_.ChangedSince(1, send_);
    if (!sendWhole) {
      // Sent together, as one rectangle (see BoundAll).
      detail::BoundAll(send_);
      sendWhole = area(send_) > half;
    }
    if (!redrawPart) {
      drawCalls_ = renderer_.DrawDirect(target_, window_.fbWidth, window_.fbHeight, box_);
    } else if (!redraw_.empty()) {
      drawCalls_ = renderer_.DrawDirect(target_, window_.fbWidth, window_.fbHeight, box_, redraw_);
    }
    if (!sendWhole) {
      // Rectangles of the screen to rectangles of the framebuffer.
      const auto n = static_cast<std::int64_t>(box_.scale);
      const auto bx = static_cast<std::int64_t>(box_.x), by = static_cast<std::int64_t>(box_.y);
      for (Rect& r : send_) r = {bx + r.x0 * n, by + r.y0 * n, bx + r.x1 * n, by + r.y1 * n};
    }
    return sendWhole;
  }

  // Sends the frame to the screen. A frame that may not have reached the
  // window whole is presented again next frame, as if the window had been
  // uncovered.
  void show(bool direct, bool sendWhole) {
    bool settled = true;
    if (!direct) {
      settled = presenter_->Swap();
      history_.Forget();
    } else if (sendWhole) {
      settled = presenter_->PresentWhole(window_.fbWidth, window_.fbHeight);
      history_.Presented();
    } else {
      presenter_->PresentPart(send_, window_.fbHeight);
      history_.Presented();
    }
    if (!settled) window_.damaged = true;
  }

  Game& game_;
  const RunOptions options_;
  GlfwSession glfw_;
#ifndef __EMSCRIPTEN__
  // Outlives the window, whose tear-down may meet the errors of a window already gone.
  std::unique_ptr<detail::WindowLossWatch> lossWatch_;
#endif
  Window window_;
  detail::Renderer renderer_;
  const std::function<double()> clock_ = options_.clock ? options_.clock : steadySeconds;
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

#ifdef __EMSCRIPTEN__
void browserFrame(void* arg) {
  auto* loop = static_cast<Loop*>(arg);
  Error error;
  if (loop->Frame(error)) return;
  emscripten_cancel_main_loop();
  delete loop;
  // RunGame has long given way to the page, so nobody is there to take the
  // error: it ends the program as the program would.
  if (error) log::Fatal(*error);
}
#endif

}  // namespace

Error RunGame(Game& game, const RunOptions& options) {
#ifdef __EMSCRIPTEN__
  // Kept until the loop ends: the page calls the frames after this returns.
  auto* loop = new Loop(game, options);
  if (Error err = loop->Open()) {
    delete loop;
    return err;
  }
  // Frames at the browser's animation rate. This does not return: the stack
  // stays as it is for the page's calls, and the caller's objects live on.
  emscripten_set_main_loop_arg(browserFrame, loop, 0, 1);
  return std::nullopt;
#else
  Loop loop(game, options);
  if (Error err = loop.Open()) return err;
  Error error;
  while (!loop.ShouldClose() && loop.Frame(error)) {
  }
  return error;
#endif
}

}  // namespace qtree::engine
