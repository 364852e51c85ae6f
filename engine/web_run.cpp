// RunGame in the browser. The page owns the loop there: each frame is one
// call from the browser's animation frames (emscripten_set_main_loop_arg),
// which already follow the display's refresh, so nothing here sleeps. The
// page's canvas stands for the window: it fills the page, and its drawing
// buffer follows the page's size times the device pixel ratio, the content
// scale of the desktop's monitor.
//
// Once the loop runs, RunGame does not return to its caller (the page keeps
// calling the frame); errors found later end the program with the fatal-error
// line, as the desktop program does with the error RunGame gives it.
#include <GLFW/glfw3.h>
#include <emscripten/emscripten.h>
#include <emscripten/html5.h>

#include <chrono>
#include <cmath>

#include "engine/input_state.hpp"
#include "engine/renderer.hpp"
#include "engine/run.hpp"
#include "log/log.hpp"

namespace qtree::engine {
namespace {

constexpr const char* kCanvas = "#canvas";

struct WindowSettings {
  std::string title;
};

WindowSettings& settings() {
  static WindowSettings s;
  return s;
}

std::string& lastGlfwError() {
  static std::string text;
  return text;
}

void onGlfwError(int /*code*/, const char* description) { lastGlfwError() = description; }

double steadySeconds() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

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
};

// Everything a frame needs, kept on the heap: the caller's stack is not kept
// for the page's later calls.
class Loop {
 public:
  Loop(Game& game, const RunOptions& options) : game_(game), options_(options) {}
  Loop(const Loop&) = delete;
  Loop& operator=(const Loop&) = delete;
  ~Loop() {
    detail::SetCursorQuery({});
    renderer_.reset();
    if (window_ != nullptr) glfwDestroyWindow(window_);
    if (glfwStarted_) glfwTerminate();
  }

  Error Open() {
    lastGlfwError().clear();
    glfwSetErrorCallback(onGlfwError);
    if (glfwInit() != GLFW_TRUE) return "cannot start the page's window system: " + reason();
    glfwStarted_ = true;
    glfwDefaultWindowHints();
    // The canvas shows the frame's colours as the desktop window does,
    // ignoring alpha and without smoothing edges.
    glfwWindowHint(GLFW_ALPHA_BITS, 0);
    glfwWindowHint(GLFW_DEPTH_BITS, 0);
    glfwWindowHint(GLFW_STENCIL_BITS, 0);
    glfwWindowHint(GLFW_SAMPLES, 0);
    fitCanvas();
    window_ = glfwCreateWindow(fbWidth_, fbHeight_, settings().title.c_str(), nullptr, nullptr);
    if (window_ == nullptr) return "cannot create a WebGL 2 context: " + reason();
    glfwSetWindowUserPointer(window_, this);
    glfwSetKeyCallback(window_, [](GLFWwindow* w, int glfwKey, int, int action, int) {
      if (action != GLFW_PRESS) return;
      auto* self = static_cast<Loop*>(glfwGetWindowUserPointer(w));
      for (const auto& [key, mapped] : kKeyMap) {
        if (mapped == glfwKey) self->pressedSinceSample_.set(static_cast<std::size_t>(key));
      }
    });
    // Both in canvas pixels, which are framebuffer pixels.
    glfwSetCursorPosCallback(window_, [](GLFWwindow* w, double x, double y) {
      auto* self = static_cast<Loop*>(glfwGetWindowUserPointer(w));
      self->cursorX_ = x;
      self->cursorY_ = y;
      self->cursorInside_ = true;
    });
    glfwSetCursorEnterCallback(window_, [](GLFWwindow* w, int entered) {
      static_cast<Loop*>(glfwGetWindowUserPointer(w))->cursorInside_ = entered == GLFW_TRUE;
    });
    glfwMakeContextCurrent(window_);
    renderer_ = std::make_unique<detail::Renderer>();
    if (Error err = renderer_->Init()) return err;
    maxSide_ = renderer_->MaxScreenSide();

    clock_ = options_.clock ? options_.clock : steadySeconds;
    detail::ResetInput();
    target_.SetFlush([this](const detail::Target& t) {
      if (!drawing_) renderer_->BeginFrame(t.Width(), t.Height());
      drawing_ = true;
      drawCalls_ += renderer_->Flush(t);
    });
    // Outside the canvas the page tells nothing of the pointer: the cursor
    // is then off the screen.
    detail::SetCursorQuery([](std::int64_t& x, std::int64_t& y) { x = y = -1; });
    tickBase_ = clock_();
    return std::nullopt;
  }

  // One frame; false once the loop is over, with `error` set if it failed.
  bool Frame(Error& error) {
    const double frameStart = clock_();
    fitCanvas();

    std::int64_t screenWidth = 0, screenHeight = 0;
    game_.Layout(cssWidth_, cssHeight_, screenWidth, screenHeight);
    if (screenWidth <= 0 || screenHeight <= 0 || screenWidth > maxSide_ ||
        screenHeight > maxSide_) {
      error = "the logical screen must be from 1 x 1 to " + std::to_string(maxSide_) + " x " +
              std::to_string(maxSide_) + " pixels, Layout gave " + std::to_string(screenWidth) +
              " x " + std::to_string(screenHeight);
      return false;
    }
    box_ = detail::FitScreen(screenWidth, screenHeight, fbWidth_, fbHeight_);

    // The same tick clock as the desktop's: tick n is due at tickBase + n / 60.
    const double elapsedTicks = (frameStart - tickBase_) * kTicksPerSecond + 1e-6;
    auto due = static_cast<std::int64_t>(std::floor(elapsedTicks)) + 1 - ticks_;
    if (due > kMaxTicksPerFrame) {
      tickBase_ += static_cast<double>(due - kMaxTicksPerFrame) / kTicksPerSecond;
      due = kMaxTicksPerFrame;
    }
    InputState frameInput;
    const bool cursorKept = cursorInside_ && box_.scale > 0;
    if (cursorKept) {
      frameInput.cursorX = static_cast<std::int64_t>(std::floor((cursorX_ - box_.x) / box_.scale));
      frameInput.cursorY = static_cast<std::int64_t>(std::floor((cursorY_ - box_.y) / box_.scale));
    }
    for (std::int64_t i = 0; i < due; ++i, ++ticks_) {
      if (options_.input) {
        detail::BeginTick(options_.input(ticks_));
      } else {
        frameInput.held = sampleKeys();
        detail::BeginTick(frameInput);
        if (!cursorKept) detail::ForgetCursor();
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
    // A frame that repeats the last one leaves the canvas as it is: the page
    // keeps showing it without a draw.
    const bool repeated = !drawing_ && shown_.Same(target_);
    if (!repeated) {
      if (!drawing_) {
        shown_.Keep(target_);
        renderer_->BeginFrame(screenWidth, screenHeight);
      } else {
        shown_.Forget();
      }
      drawing_ = true;
      target_.Flush();
    }
    FrameReport report;
    report.frame = frame_++;
    report.ticksSoFar = ticks_;
    report.drawCalls = drawCalls_;
    report.readScreen = [this] { return renderer_->ReadScreen(); };
    if (options_.afterFrame && !options_.afterFrame(report)) return false;

    if (!repeated || fbWidth_ != presentedWidth_ || fbHeight_ != presentedHeight_) {
      presentedWidth_ = fbWidth_;
      presentedHeight_ = fbHeight_;
      renderer_->Present(fbWidth_, fbHeight_, box_);
    }
    return true;
  }

 private:
  static std::string reason() {
    return lastGlfwError().empty() ? std::string("unknown reason") : lastGlfwError();
  }

  // Gives the canvas's drawing buffer the canvas's size on the page in
  // device pixels, so that the frame is scaled once, by the loop, and
  // whole-number factors stay crisp.
  void fitCanvas() {
    double cssWidth = 0, cssHeight = 0;
    emscripten_get_element_css_size(kCanvas, &cssWidth, &cssHeight);
    const double ratio = emscripten_get_device_pixel_ratio();
    cssWidth_ = std::max<std::int64_t>(1, std::lround(cssWidth));
    cssHeight_ = std::max<std::int64_t>(1, std::lround(cssHeight));
    const int width = std::max(1, static_cast<int>(std::lround(cssWidth * ratio)));
    const int height = std::max(1, static_cast<int>(std::lround(cssHeight * ratio)));
    if (width != fbWidth_ || height != fbHeight_) {
      emscripten_set_canvas_element_size(kCanvas, width, height);
      fbWidth_ = width;
      fbHeight_ = height;
    }
  }

  KeySet sampleKeys() {
    KeySet held = pressedSinceSample_;
    pressedSinceSample_.reset();
    for (const auto& [key, glfwKey] : kKeyMap) {
      if (glfwGetKey(window_, glfwKey) == GLFW_PRESS) held.set(static_cast<std::size_t>(key));
    }
    return held;
  }

  Game& game_;
  RunOptions options_;
  bool glfwStarted_ = false;
  GLFWwindow* window_ = nullptr;
  std::unique_ptr<detail::Renderer> renderer_;
  std::int64_t maxSide_ = 0;
  std::function<double()> clock_;
  detail::Target target_;
  detail::BatchMemo shown_;
  bool drawing_ = false;
  std::int64_t drawCalls_ = 0;
  detail::Letterbox box_;
  std::int64_t cssWidth_ = 0, cssHeight_ = 0;
  int fbWidth_ = 0, fbHeight_ = 0;
  int presentedWidth_ = -1, presentedHeight_ = -1;
  double cursorX_ = 0, cursorY_ = 0;
  bool cursorInside_ = false;
  // A key pressed and released between two frames still counts for a tick.
  KeySet pressedSinceSample_;
  double tickBase_ = 0;
  std::int64_t ticks_ = 0, frame_ = 0;
};

void runFrame(void* arg) {
  auto* loop = static_cast<Loop*>(arg);
  Error error;
  if (loop->Frame(error)) return;
  emscripten_cancel_main_loop();
  delete loop;
  if (error) log::Fatal(*error);
}

}  // namespace

void SetWindowTitle(std::string title) { settings().title = std::move(title); }

// The page decides the canvas's size; nothing to set.
void SetWindowResizingMode(WindowResizingMode /*mode*/) {}

Error RunGame(Game& game, const RunOptions& options) {
  auto* loop = new Loop(game, options);
  if (Error err = loop->Open()) {
    delete loop;
    return err;
  }
  // Frames at the browser's animation rate; this call does not return.
  emscripten_set_main_loop_arg(runFrame, loop, 0, 1);
  return std::nullopt;
}

}  // namespace qtree::engine
