// How a frame finished in the window's back buffer reaches the screen, and
// what the back buffer holds afterwards.
//
// Where the window system can send part of the back buffer to the screen
// (GLX_MESA_copy_sub_buffer), the back buffer keeps the frame just presented,
// so the next frame is repainted only where it changed and sent only there.
// Where it also tells the age of the back buffer after a swap
// (GLX_EXT_buffer_age), whole frames are swapped and the age says which
// earlier frame the new back buffer holds; without it whole frames are sent
// by copying too, so that the back buffer stays known. The X11/GLX version is
// present_glx.cpp; the plain version (present_swap.cpp, chosen with
// -DQTREE_PARTIAL_PRESENT=OFF or where GLX is not used) swaps whole frames
// and knows no age, so every frame is drawn whole.
//
// The window and its context must outlive the Presenter. Nothing here fails:
// what the window system does not offer is simply not used.
#pragma once

#include <span>

#include "engine/image.hpp"

struct GLFWwindow;

namespace qtree::engine::detail {

class Presenter {
 public:
  explicit Presenter(GLFWwindow* window);
  Presenter(const Presenter&) = delete;
  Presenter& operator=(const Presenter&) = delete;

  // Frames presented since the back buffer's content was: 1 when it holds
  // the last frame, 0 when unknown (then it must be drawn whole).
  int BackBufferAge() const;
  // To be told of a frame whose framebuffer size differs from the last one
  // presented. Mesa's software GLX, for one, looks at the window's size again
  // only after a swap, so a frame drawn just after a resize may land in
  // buffers of the old size; once frames have been sent by copying, it took
  // three swaps after a resize (measured under Xvfb) before what a swap
  // shows had the new size. Until then frames are swapped, and each is
  // reported as not settled so that the next is presented too.
  void Resized() { unsettled_ = kSettlingSwaps; }
  // Whether PresentPart can be used.
  bool CanPresentPart() const { return partial_; }
  // Sends the whole back buffer of a frame drawn into the window. False when
  // the frame may have been drawn into buffers of the window's old size:
  // the next frame must then be drawn and presented whole again.
  bool PresentWhole(int fbWidth, int fbHeight);
  // Swaps the buffers, for frames that come from elsewhere (the scaled
  // screen texture); the back buffer's age is then the window system's.
  // False, like PresentWhole, until the swaps after a resize have settled.
  bool Swap();
  // Sends only these rectangles of the back buffer (framebuffer pixels, rows
  // from the top) to the screen; the back buffer keeps its content.
  void PresentPart(std::span<const Rect> rects, int fbHeight);

 private:
  GLFWwindow* window_;
  // The fields marked unused serve the GLX presenter only; the swapping one
  // (the browser's, or with QTREE_PARTIAL_PRESENT off) leaves them be.
  [[maybe_unused]] bool aged_ = false;  // the window system tells the back buffer's age
  bool partial_ = false;                // it can send part of the back buffer
  [[maybe_unused]] bool kept_ = false;  // the back buffer holds the last frame presented
  static constexpr int kSettlingSwaps = 3;
  int unsettled_ = 0;  // swaps still to come after a resize
  [[maybe_unused]] void* display_ = nullptr;
  [[maybe_unused]] unsigned long drawable_ = 0;
};

}  // namespace qtree::engine::detail
