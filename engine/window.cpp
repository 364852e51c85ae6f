#include "engine/window.hpp"

#include <GLFW/glfw3.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "engine/detail.hpp"
#include "engine/keys.hpp"

#ifdef __EMSCRIPTEN__
// The page's canvas stands for the window; its drawing buffer follows the canvas's size on the
// page times the device pixel ratio, the content scale of the desktop's monitor. The browser's
// GLFW is the 3.2 API without monitors, so the calls about them are left out there.
#include <emscripten/html5.h>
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

#ifdef __EMSCRIPTEN__
constexpr const char* kCanvas = "#canvas";

// The browser's wheel deltas in steps, up positive as GLFW counts them: a notch of a mouse's
// wheel scrolls 100 pixels or 3 lines in the browsers; a page is taken for one step.
EM_BOOL onPageWheel(int /*type*/, const EmscriptenWheelEvent* event, void* window) {
  double perStep = 100;
  if (event->deltaMode == DOM_DELTA_LINE) perStep = 3;
  if (event->deltaMode == DOM_DELTA_PAGE) perStep = 1;
  static_cast<detail::Window*>(window)->wheel.Turn(-event->deltaY / perStep);
  // The browser keeps the wheel's own uses (Ctrl + wheel zooms the page): the page's script
  // says which of them the game takes.
  return EM_FALSE;
}
#else
constexpr std::int64_t kWindowWidth = 640, kWindowHeight = 480;
#endif

}  // namespace

void SetWindowTitle(std::string title) { settings().title = std::move(title); }

void SetWindowResizingMode(WindowResizingMode mode) { settings().resizing = mode; }

namespace detail {

std::string GlfwReason() {
  return lastGlfwError().empty() ? std::string("unknown reason") : lastGlfwError();
}

GlfwSession::GlfwSession() {
  lastGlfwError().clear();
  glfwSetErrorCallback(onGlfwError);
  ok = glfwInit() == GLFW_TRUE;
}

GlfwSession::~GlfwSession() {
  if (ok) glfwTerminate();
}

Window::~Window() {
  if (handle == nullptr) return;
#ifdef __EMSCRIPTEN__
  // The canvas outlives the window: its wheel must not reach a window gone.
  emscripten_set_wheel_callback(kCanvas, nullptr, EM_TRUE, nullptr);
#endif
  glfwDestroyWindow(handle);
}

Error Window::Open(bool hidden) {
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
    return "cannot create a window with an OpenGL 3.3 core context: " + GlfwReason();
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
    for (const auto& [key, mapped] : KeyTable()) {
      if (mapped == glfwKey) self->presses.Press(key);
    }
  });
  glfwSetMouseButtonCallback(handle, [](GLFWwindow* w, int button, int action, int mods) {
    auto* self = static_cast<Window*>(glfwGetWindowUserPointer(w));
    if (action == GLFW_RELEASE && self->movedSinceSample) {
      // The events come in order: a motion and then the release, both since the last tick,
      // would otherwise reach the game as a button already up at the motion's end.
      for (const auto& [key, mapped] : ButtonTable()) {
        if (mapped == button) self->presses.ReleaseAfterMotion(key);
      }
      self->releasedAfterMotion = true;
      self->releaseX = self->cursorX;
      self->releaseY = self->cursorY;
    }
    if (action != GLFW_PRESS) return;
    self->pressModifiers(mods);
    for (const auto& [key, mapped] : ButtonTable()) {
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
#ifdef __EMSCRIPTEN__
  // The page's GLFW hands its scroll callback the browser's deltas as they come (pixels, lines
  // or pages, down positive), so the page reads the wheel from the browser itself.
  emscripten_set_wheel_callback(kCanvas, this, EM_TRUE, onPageWheel);
#else
  glfwSetScrollCallback(handle, [](GLFWwindow* w, double /*x*/, double y) {
    static_cast<Window*>(glfwGetWindowUserPointer(w))->wheel.Turn(y);
  });
#endif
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

double Window::RefreshPeriod() const {
  GLFWmonitor* monitor = glfwGetPrimaryMonitor();
  const GLFWvidmode* mode = monitor != nullptr ? glfwGetVideoMode(monitor) : nullptr;
  const int rate = mode != nullptr && mode->refreshRate > 0 ? mode->refreshRate : 60;
  return 1.0 / rate;
}

void Window::pressModifiers(int mods) {
  if ((mods & GLFW_MOD_CONTROL) != 0) presses.Press(Key::Control);
  if ((mods & GLFW_MOD_SHIFT) != 0) presses.Press(Key::Shift);
}

KeySet Window::SampleKeys() {
  KeySet down;
  for (const auto& [key, glfwKey] : KeyTable()) {
    // GLFW keeps the keys' state from events: no round trip.
    if (glfwGetKey(handle, glfwKey) == GLFW_PRESS) down.set(static_cast<std::size_t>(key));
  }
  for (const auto& [key, button] : ButtonTable()) {
    if (glfwGetMouseButton(handle, button) == GLFW_PRESS) down.set(static_cast<std::size_t>(key));
  }
  movedSinceSample = false;
  return presses.Sample(down);
}

bool Window::TakeReleaseCursor(const detail::Letterbox& box, std::int64_t& x, std::int64_t& y) {
  if (!releasedAfterMotion) return false;
  releasedAfterMotion = false;
  toLogical(box, releaseX, releaseY, x, y);
  return true;
}

bool Window::KeptCursor(const detail::Letterbox& box, std::int64_t& x, std::int64_t& y) const {
  if (!cursorInside) return false;
  toLogical(box, cursorX, cursorY, x, y);
  return true;
}

void Window::AskCursor(const detail::Letterbox& box, std::int64_t& x, std::int64_t& y) const {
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
void Window::FollowCanvas() {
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

void Window::toLogical(const detail::Letterbox& box, double cx, double cy, std::int64_t& x,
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

}  // namespace detail
}  // namespace qtree::engine
