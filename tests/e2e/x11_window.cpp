/*
 * Works on one connection to the X server, opened by the constructor, closed by the destructor and
 * shared by the methods in between. Open() has to be true before they are called, because they
 * pass the connection to Xlib without a check. WaitForWindow turns a title into the window id that
 * the reading and acting methods take. Those that change something end with XSync or XFlush, since
 * Xlib may otherwise keep the request in its own buffer.
 */
#include "tests/e2e/x11_window.hpp"

#include <X11/Xatom.h>
#include <X11/Xutil.h>

#include <chrono>
#include <thread>

namespace qtree::e2e {
namespace {

// Searches depth first, a window before its children, and stops at the first match. It goes below
// the root's direct children because a window manager may put a program's window inside a frame of
// its own.
std::optional<Window> findByTitle(Display* d, Window w, const std::string& title) {
  XWindowAttributes attributes;
  if (XGetWindowAttributes(d, w, &attributes) && attributes.map_state == IsViewable) {
    char* name = nullptr;
    if (XFetchName(d, w, &name) && name != nullptr) {
      // The comparison is kept in `match` because the name has to be freed on both outcomes.
      const bool match = title == name;
      XFree(name);
      if (match) return w;
    }
  }
  Window root = 0, parent = 0, *children = nullptr;
  unsigned int count = 0;
  if (!XQueryTree(d, w, &root, &parent, &children, &count)) return std::nullopt;
  std::optional<Window> found;
  for (unsigned int i = 0; i < count && !found; ++i) found = findByTitle(d, children[i], title);
  if (children != nullptr) XFree(children);
  return found;
}

}  // namespace

X11Display::X11Display() : display_(XOpenDisplay(nullptr)) {}

X11Display::~X11Display() {
  if (display_ != nullptr) XCloseDisplay(display_);
}

int X11Display::ScreenWidth() const { return DisplayWidth(display_, DefaultScreen(display_)); }

int X11Display::ScreenHeight() const { return DisplayHeight(display_, DefaultScreen(display_)); }

std::optional<Window> X11Display::WaitForWindow(const std::string& title, double seconds) const {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  // With `seconds` at zero or below, the deadline has passed already and the result is nullopt
  // without a search.
  while (std::chrono::steady_clock::now() < deadline) {
    if (auto w = findByTitle(display_, DefaultRootWindow(display_), title)) return w;
    // Polling the server: there is no event for "a window with this title
    // became viewable" that an outside client can wait on.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return std::nullopt;
}

WindowGeometry X11Display::Geometry(Window w) const {
  XWindowAttributes attributes;
  XGetWindowAttributes(display_, w, &attributes);
  WindowGeometry g{0, 0, attributes.width, attributes.height};
  Window child = 0;
  // The x and y in the attributes are relative to the parent, which may be a frame, so the
  // window's own origin is translated to root coordinates instead.
  XTranslateCoordinates(display_, w, DefaultRootWindow(display_), 0, 0, &g.x, &g.y, &child);
  return g;
}

bool X11Display::Resizable(Window w) const {
  XSizeHints hints{};
  long supplied = 0;
  if (!XGetWMNormalHints(display_, w, &hints, &supplied)) return true;
  // The sizes mean something only when their flags are set. A minimum and maximum of 640 x 480 is
  // fixed; raising just the maximum width to 800 makes the window resizable.
  const bool fixed = (hints.flags & PMinSize) && (hints.flags & PMaxSize) &&
                     hints.min_width == hints.max_width && hints.min_height == hints.max_height;
  return !fixed;
}

std::uint32_t X11Display::Pixel(Window w, int x, int y) const {
  const auto pixels = Pixels(w, x, y, 1, 1);
  // Pixels masks its values to 24 bits, so 0xFFFFFFFF cannot be mistaken for a colour.
  return pixels.empty() ? 0xFFFFFFFF : pixels[0];
}

std::vector<std::uint32_t> X11Display::Pixels(Window w, int x, int y, int width, int height) const {
  std::vector<std::uint32_t> pixels;
  XImage* image = XGetImage(display_, w, x, y, static_cast<unsigned>(width),
                            static_cast<unsigned>(height), AllPlanes, ZPixmap);
  if (image == nullptr) return pixels;
  pixels.reserve(static_cast<std::size_t>(width * height));
  for (int row = 0; row < height; ++row) {
    for (int column = 0; column < width; ++column) {
      pixels.push_back(static_cast<std::uint32_t>(XGetPixel(image, column, row)) & 0xFFFFFF);
    }
  }
  XDestroyImage(image);
  return pixels;
}

void X11Display::SetResources(const std::string& resources) const {
  const Window root = DefaultRootWindow(display_);
  if (resources.empty()) {
    XDeleteProperty(display_, root, XA_RESOURCE_MANAGER);
  } else {
    XChangeProperty(display_, root, XA_RESOURCE_MANAGER, XA_STRING, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(resources.data()),
                    static_cast<int>(resources.size()));
  }
  // Waits until the server has handled the change, so a client started after this call reads the
  // new resources.
  XSync(display_, False);
}

void X11Display::RequestClose(Window w) const {
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = w;
  event.xclient.message_type = XInternAtom(display_, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(display_, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  // With an empty event mask the server delivers the event to the client that created the window.
  XSendEvent(display_, w, False, NoEventMask, &event);
  // Sends the request without waiting for an answer: the window may still exist when this returns.
  XFlush(display_);
}

void X11Display::Destroy(Window w) const {
  XDestroyWindow(display_, w);
  XSync(display_, False);
}

void X11Display::AllowLocalUser(const std::string& name, bool allowed) const {
  // XServerInterpretedAddress takes non-const pointers, hence the local copies, which have to live
  // until the host call below.
  std::string type = "localuser", value = name;
  XServerInterpretedAddress address{};
  address.type = type.data();
  address.typelength = static_cast<int>(type.size());
  address.value = value.data();
  address.valuelength = static_cast<int>(value.size());
  XHostAddress host{FamilyServerInterpreted, static_cast<int>(sizeof address),
                    reinterpret_cast<char*>(&address)};
  if (allowed) {
    XAddHost(display_, &host);
  } else {
    XRemoveHost(display_, &host);
  }
  XSync(display_, False);
}

void X11Display::KillClient(Window w) const {
  XKillClient(display_, w);
  XSync(display_, False);
}

}  // namespace qtree::e2e
