// Whole frames only: for window systems without (or builds without) partial
// presentation.
#include <GLFW/glfw3.h>

#include "engine/present.hpp"

namespace qtree::engine::detail {

Presenter::Presenter(GLFWwindow* window) : window_(window) {}

int Presenter::BackBufferAge() const { return 0; }

bool Presenter::PresentWhole(int /*fbWidth*/, int /*fbHeight*/) { return Swap(); }

bool Presenter::Swap() {
  glfwSwapBuffers(window_);
  if (unsettled_ > 0) --unsettled_;
  return unsettled_ == 0;
}

void Presenter::PresentPart(std::span<const Rect> /*rects*/, int /*fbHeight*/) { Swap(); }

}  // namespace qtree::engine::detail
