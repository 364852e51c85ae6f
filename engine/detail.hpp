// Internals shared by the engine's source files; not for game code.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <span>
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
  // Counts the times the pixels were rewritten (Image::PixelsChanged); the GL texture holds
  // `uploaded`'s pixels. Frames that draw a rewritten texture differ even when their batch does
  // not.
  std::uint64_t version = 0;
  std::uint64_t uploaded = 0;
  // What was rewritten since the upload: a few rectangles, or (none listed) all of it.
  static constexpr int kMostChanged = 4;
  std::array<Rect, kMostChanged> changed{};
  int changedCount = 0;
};

// The debug font's PNG atlas, built into the executable from engine/font.
extern const std::span<const unsigned char> fontPngBytes;

// A PNG held in memory as an image (RGBA, straight alpha); an empty image
// when the bytes do not decode. For the engine's own built-in pictures.
Image DecodePngImage(std::span<const unsigned char> bytes);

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
//
// The batch holds at most kBatchVertices vertices: when the next primitive
// would not fit, the batch is handed to the flush function (the renderer
// draws it) and starts again empty, so a frame's memory is bounded whatever
// is drawn. A normal frame fits in one batch. Without a flush function a
// full batch is dropped.
class Target {
 public:
  static constexpr std::uint32_t kBatchQuads = 16384;
  static constexpr std::uint32_t kBatchVertices = kBatchQuads * 6;

  void SetFlush(std::function<void(const Target&)> flush) { flush_ = std::move(flush); }
  void Reset(std::int64_t width, std::int64_t height);
  // Hands what is queued to the flush function and empties the batch.
  void Flush();
  Image ScreenImage();
  // The target an image draws onto, or nullptr.
  static Target* Of(const Image& image) { return image.target_; }
  std::int64_t Width() const { return width_; }
  std::int64_t Height() const { return height_; }

  // Draws `source` of the texture with its top-left corner at (x, y).
  void AddQuad(Texture* texture, const Rect& source, double x, double y);
  void AddSolidTriangle(const float xy[6], Color color);
  // A solid rectangle with whole-pixel edges: exactly the pixels x0 <= x <
  // x1, y0 <= y < y1, whatever way up the rasteriser sees the target.
  void AddSolidRect(const Rect& r, Color color);
  // A solid triangle whose corners have their own colours, blended across.
  void AddShadedTriangle(const float xy[6], const Color colors[3]);

  const std::vector<Vertex>& Vertices() const { return vertices_; }
  const std::vector<Command>& Commands() const { return commands_; }

  // Whether everything added since Reset covers whole pixels and shows each
  // texel as one pixel: quads at whole-pixel places, rectangles with
  // whole-pixel corners, no other triangles. Such a frame scaled up by a
  // whole factor is the same frame drawn with every coordinate multiplied by
  // it, which lets the renderer draw it straight into the window.
  bool OnPixelGrid() const { return onPixelGrid_; }

 private:
  // Makes room for `count` more vertices, flushing a full batch first.
  void reserve(std::uint32_t count);
  void extend(Texture* texture, std::uint32_t vertexCount);
  void addTriangle(const float xy[6], const Color colors[3]);

  std::int64_t width_ = 0, height_ = 0;
  bool onPixelGrid_ = true;
  std::vector<Vertex> vertices_;
  std::vector<Command> commands_;
  std::function<void(const Target&)> flush_;
};

// The batch that last drew the screen texture. A frame whose batch is the
// same, for a screen of the same size, would draw the very same pixels, so
// the loop of a shown window leaves it out and keeps what the window shows.
class BatchMemo {
 public:
  bool Same(const Target& target) const;
  void Keep(const Target& target);
  void Forget() { kept_ = false; }

 private:
  bool kept_ = false;
  std::int64_t width_ = 0, height_ = 0;
  std::vector<Vertex> vertices_;
  std::vector<Command> commands_;
  std::vector<std::uint64_t> versions_;  // each command's texture's version
};

// In the sanitizer build (QTREE_LEAK_CHECKED), keeps every library loaded so far until the
// process ends; call it once an OpenGL context is current, so that the driver it loaded stays
// (see leak_check.cpp). Does nothing in other builds.
#ifdef QTREE_LEAK_CHECKED
void KeepLoadedLibraries();
// leak_suppressions.txt, ending in a zero byte.
extern const std::span<const unsigned char> leakSuppressions;
#else
inline void KeepLoadedLibraries() {}
#endif

}  // namespace qtree::engine::detail
