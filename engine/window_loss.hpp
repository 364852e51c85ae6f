// Noticing that the window was taken away from outside the program: destroyed by another client
// (xdotool windowclose), or the connection to the window system cut (a client killed with
// XKillClient, the server gone). GLFW reports neither: it drops the window's DestroyNotify, and
// Xlib ends the process with status 1 when the connection breaks.
//
// While a WindowLossWatch lives, a destroyed window shows in Destroyed() and X errors about the
// vanished window are ignored, so that the run can end and tear the window down as usual. A cut
// connection cannot be survived (every later call on the display fails or waits for nothing):
// `onConnectionLost` is called, on the thread whose X call found the loss, and the process then
// ends with status 0. One watch at a time; on the browser and without X11 it watches nothing.
#pragma once

#include <functional>

struct GLFWwindow;

namespace qtree::engine::detail {

class WindowLossWatch {
 public:
  WindowLossWatch(GLFWwindow* window, std::function<void()> onConnectionLost);
  ~WindowLossWatch();
  WindowLossWatch(const WindowLossWatch&) = delete;
  WindowLossWatch& operator=(const WindowLossWatch&) = delete;

  // Whether the window system has said the window is destroyed.
  bool Destroyed() const;
};

}  // namespace qtree::engine::detail
