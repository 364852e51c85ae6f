// Internals shared by the engine's source files; not for game code.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/image.hpp"

namespace qtree::engine::detail {

// Pixels of an image made from memory. The GL texture is made on the first
// draw that needs it, in the context that is current then; `context` tells
// which context `glName` belongs to, so a texture drawn in a later run (tests
// run several) is uploaded again.
struct Texture {
  std::int64_t width = 0, height = 0;
  std::vector<std::uint8_t> rgba;
  unsigned int glName = 0;
  std::uint64_t context = 0;
};

// One vertex of the batch: position in screen pixels, texture coordinates in
// [0, 1] (u < 0 marks a solid-colour vertex that samples nothing) and a colour
// that multiplies the texel.
struct Vertex {
  float x, y, u, v;
  std::uint8_t r, g, b, a;
};

// A run of vertices drawn with one texture (nullptr: solid colour only).
struct Command {
  Texture* texture;
  std::uint32_t first, count;
};

// The frame's render target: collects triangles in drawing order and merges
// consecutive ones that need the same texture into one command. Solid
// triangles join whatever command is open, so strokes and text do not split
// a run of tiles.
class Target {
 public:
  void Reset(std::int64_t width, std::int64_t height);
  Image ScreenImage();

  void AddQuad(Texture* texture, const Rect& source, double x, double y);
  void AddSolidTriangle(const float xy[6], Color color);

  const std::vector<Vertex>& Vertices() const { return vertices_; }
  const std::vector<Command>& Commands() const { return commands_; }

 private:
  void extend(Texture* texture, std::uint32_t vertexCount);

  std::int64_t width_ = 0, height_ = 0;
  std::vector<Vertex> vertices_;
  std::vector<Command> commands_;
};

}  // namespace qtree::engine::detail
