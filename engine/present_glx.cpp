// Partial presentation on X11 through GLX.
#include <epoxy/glx.h>
//
#include <GLFW/glfw3.h>

// GLFW's native-access functions for X11 and GLX. Declared here rather than
// through glfw3native.h, which also wants the XRandR headers for functions
// this file does not use.
extern "C" {
GLFWAPI Display* glfwGetX11Display(void);
GLFWAPI GLXWindow glfwGetGLXWindow(GLFWwindow* window);
}

#include "engine/present.hpp"

namespace qtree::engine::detail {

Presenter::Presenter(GLFWwindow* window) : window_(window) {
  Display* display = glfwGetX11Display();
  const GLXWindow drawable = glfwGetGLXWindow(window);
  if (display == nullptr || drawable == None) return;
  const int screen = DefaultScreen(display);
  // Copying part of the back buffer leaves it as it is, so the next frame
  // knows its age without asking; after a swap only the age tells.
  aged_ = epoxy_has_glx_extension(display, screen, "GLX_EXT_buffer_age");
  partial_ = epoxy_has_glx_extension(display, screen, "GLX_MESA_copy_sub_buffer");
  display_ = display;
  drawable_ = drawable;
}

int Presenter::BackBufferAge() const {
  if (kept_) return 1;
  if (!aged_) return 0;
  unsigned int age = 0;
  glXQueryDrawable(static_cast<Display*>(display_), drawable_, GLX_BACK_BUFFER_AGE_EXT, &age);
  return static_cast<int>(age);
}

bool Presenter::PresentWhole(int fbWidth, int fbHeight) {
  // After a resize only a swap makes the buffers follow the window: copying
  // a rectangle of the new size out of buffers of the old one fails.
  if (unsettled_ > 0 || !partial_ || aged_) return Swap();
  const Rect whole{0, 0, fbWidth, fbHeight};
  PresentPart({&whole, 1}, fbHeight);
  return true;
}

bool Presenter::Swap() {
  glfwSwapBuffers(window_);
  kept_ = false;
  if (unsettled_ > 0) --unsettled_;
  return unsettled_ == 0;
}

void Presenter::PresentPart(std::span<const Rect> rects, int fbHeight) {
  if (!partial_) {
    Swap();
    return;
  }
  for (const Rect& r : rects) {
    glXCopySubBufferMESA(static_cast<Display*>(display_), drawable_, static_cast<int>(r.x0),
                         static_cast<int>(fbHeight - r.y1), static_cast<int>(r.Width()),
                         static_cast<int>(r.Height()));
  }
  kept_ = true;
}

}  // namespace qtree::engine::detail
