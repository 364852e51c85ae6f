// The X11 side of window_loss.hpp.
#include <cstdlib>
#include <functional>
// Xlibint.h, for the hook on events as they are read, defines min and max as macros.
#include <X11/Xlib.h>
#include <X11/Xlibint.h>
#undef min
#undef max
//
#include <GLFW/glfw3.h>

// GLFW's native access for X11, declared here as in present_glx.cpp.
extern "C" {
GLFWAPI Display* glfwGetX11Display(void);
GLFWAPI Window glfwGetX11Window(GLFWwindow* window);
}

#include "engine/window_loss.hpp"

namespace qtree::engine::detail {
namespace {

using WireToEvent = Bool (*)(Display*, XEvent*, xEvent*);

// Xlib's hooks take no data of their own: the one watch's state is kept here.
struct Watched {
  Display* display = nullptr;
  Window window = 0;
  bool destroyed = false;
  WireToEvent wireToEvent = nullptr;
  XErrorHandler errorHandler = nullptr;
  XIOErrorHandler ioErrorHandler = nullptr;
  std::function<void()> onConnectionLost;
};

Watched& watched() {
  static Watched w;
  return w;
}

// Every DestroyNotify read from the connection passes here, before GLFW's event loop takes it
// and drops it: nothing can slip between a look at the queue and GLFW's.
Bool noteDestroy(Display* display, XEvent* event, xEvent* wire) {
  Watched& w = watched();
  const Bool converted = w.wireToEvent(display, event, wire);
  if (converted != False && event->type == DestroyNotify &&
      event->xdestroywindow.window == w.window) {
    w.destroyed = true;
  }
  return converted;
}

// Requests on the vanished window fail once it is gone (the last frames, the tear-down); those
// errors are expected. Anything else goes where it went before.
int ignoreGoneWindow(Display* display, XErrorEvent* error) {
  Watched& w = watched();
  if (w.destroyed) return 0;
  if (w.errorHandler != nullptr) return w.errorHandler(display, error);
  return 0;
}

int connectionLost(Display*) {
  Watched& w = watched();
  if (w.onConnectionLost) {
    // Once only: what it calls may reach the display again.
    std::function<void()> told = std::move(w.onConnectionLost);
    w.onConnectionLost = nullptr;
    told();
  }
  // Xlib would end the process with status 1 if this returned; the window went away as a close
  // would have taken it.
  std::_Exit(0);
}

}  // namespace

WindowLossWatch::WindowLossWatch(GLFWwindow* window, std::function<void()> onConnectionLost) {
  Watched& w = watched();
  w = Watched{};
  w.display = glfwGetX11Display();
  if (w.display == nullptr) return;
  w.window = glfwGetX11Window(window);
  w.onConnectionLost = std::move(onConnectionLost);
  // It takes the display's lock itself.
  w.wireToEvent = XESetWireToEvent(w.display, DestroyNotify, noteDestroy);
  w.errorHandler = XSetErrorHandler(ignoreGoneWindow);
  w.ioErrorHandler = XSetIOErrorHandler(connectionLost);
}

WindowLossWatch::~WindowLossWatch() {
  Watched& w = watched();
  if (w.display == nullptr) return;
  XESetWireToEvent(w.display, DestroyNotify, w.wireToEvent);
  // Errors of the tear-down arrive by now: the window was destroyed before this.
  XSync(w.display, False);
  XSetErrorHandler(w.errorHandler);
  XSetIOErrorHandler(w.ioErrorHandler);
  w = Watched{};
}

bool WindowLossWatch::Destroyed() const { return watched().destroyed; }

}  // namespace qtree::engine::detail
