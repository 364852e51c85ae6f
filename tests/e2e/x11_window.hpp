// Looks at and drives a real top-level window through the X server that
// DISPLAY names: finds it by title, reads its geometry, size hints and
// pixels, asks it to close the way a window manager would, or takes it away.
#pragma once

#include <X11/Xlib.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace qtree::e2e {

struct WindowGeometry {
  int x = 0, y = 0, width = 0, height = 0;
};

class X11Display {
 public:
  X11Display();
  ~X11Display();
  X11Display(const X11Display&) = delete;
  X11Display& operator=(const X11Display&) = delete;

  bool Open() const { return display_ != nullptr; }
  int ScreenWidth() const;
  int ScreenHeight() const;

  // A mapped top-level window whose title is `title`, waiting up to
  // `seconds` for it to appear.
  std::optional<Window> WaitForWindow(const std::string& title, double seconds) const;
  WindowGeometry Geometry(Window w) const;
  // Whether the window lets the user change its size (no fixed size hints).
  bool Resizable(Window w) const;
  // The pixel at (x, y) of the window as 0xRRGGBB.
  std::uint32_t Pixel(Window w, int x, int y) const;
  // The pixels of a rectangle of the window as 0xRRGGBB, rows top first;
  // empty when the rectangle does not lie inside the window.
  std::vector<std::uint32_t> Pixels(Window w, int x, int y, int width, int height) const;
  // Replaces the X resources that clients read at start (as xrdb does);
  // an empty text removes them.
  void SetResources(const std::string& resources) const;
  // Sends WM_DELETE_WINDOW, as a window manager's close button does.
  void RequestClose(Window w) const;
  // Takes the window away as another client can: destroys it (xdotool windowclose), or cuts
  // the connection of the client that made it (XKillClient, as xkill and xdotool windowkill).
  void Destroy(Window w) const;
  void KillClient(Window w) const;
  // Lets programs of the local user `name` connect without the session's cookie (as
  // xhost +si:localuser:NAME), or no longer.
  void AllowLocalUser(const std::string& name, bool allowed) const;

 private:
  Display* display_ = nullptr;
};

}  // namespace qtree::e2e
