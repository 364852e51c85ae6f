// The OpenGL side of the engine. A frame reaches the window one of two ways:
// - in two passes: the batch is drawn into an offscreen screen texture of the
//   logical size, which is then scaled into the window (any factor, and the
//   screen image can be read back);
// - in one pass, when the frame lies on the pixel grid and the factor is
//   whole: the batch is drawn straight into the window at N times its
//   coordinates, giving the very pixels the two passes would.
// Needs a current OpenGL 3.3 core context for its whole life.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "engine/detail.hpp"
#include "engine/run.hpp"

namespace qtree::engine::detail {

// Where the screen image lands in the framebuffer: offset and scale, in
// framebuffer pixels.
struct Letterbox {
  double x = 0, y = 0, scale = 1;
};

// The largest aspect-keeping scale of a logical screen into a framebuffer,
// centred on whole pixels.
Letterbox FitScreen(std::int64_t screenWidth, std::int64_t screenHeight, std::int64_t fbWidth,
                    std::int64_t fbHeight);

class Renderer {
 public:
  Renderer() = default;
  Renderer(const Renderer&) = delete;
  Renderer& operator=(const Renderer&) = delete;
  ~Renderer();

  // Compiles the shaders and makes the buffers; an error text on failure.
  std::optional<std::string> Init();

  // The largest screen side the driver can hold in a texture.
  std::int64_t MaxScreenSide() const;

  // Makes the screen texture at least this size and clears it.
  void BeginFrame(std::int64_t width, std::int64_t height);
  // Draws the target's batch onto the screen texture; returns the draw calls.
  std::int64_t Flush(const Target& target);
  Pixels ReadScreen() const;

  // Whether DrawDirect gives this frame pixel for pixel as the two passes do.
  static bool CanDrawDirect(const Target& target, const Letterbox& box);
  // Draws the target's batch straight into the window's framebuffer at the
  // letterbox's whole factor and clears the rest; returns the draw calls.
  // With `only` given, draws just those rectangles of the screen (logical
  // pixels) and leaves the rest of the framebuffer as it was.
  std::int64_t DrawDirect(const Target& target, std::int64_t fbWidth, std::int64_t fbHeight,
                          const Letterbox& box, std::span<const Rect> only = {});
  // Draws the screen texture into the framebuffer where the letterbox puts
  // it and clears the rest: plain nearest sampling at whole factors, edge
  // smoothing at fractional ones.
  void Present(std::int64_t fbWidth, std::int64_t fbHeight, const Letterbox& box);

 private:
  void bindTexture(Texture* texture);
  // Draws the batch with the viewport and framebuffer already bound; the
  // batch is uploaded first unless `upload` is false (drawn again).
  std::int64_t drawBatch(const Target& target, bool upload = true);
  // Clears the framebuffer but the rectangle from (x0, y0) to (x1, y1),
  // rows counted from the top.
  void clearAround(std::int64_t fbWidth, std::int64_t fbHeight, std::int64_t x0, std::int64_t y0,
                   std::int64_t x1, std::int64_t y1);

  std::uint64_t context_ = 0;
  unsigned int batchProgram_ = 0, presentProgram_ = 0, nearestProgram_ = 0;
  unsigned int vao_ = 0, vbo_ = 0, quadVao_ = 0, quadVbo_ = 0;
  unsigned int fbo_ = 0, screenTexture_ = 0;
  std::int64_t texWidth_ = 0, texHeight_ = 0;  // allocated size of screenTexture_
  std::int64_t width_ = 0, height_ = 0;        // logical size of this frame
  int batchScreenSize_ = -1, presentTexSize_ = -1;
};

}  // namespace qtree::engine::detail
