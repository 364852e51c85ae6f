// Image: a rectangle of RGBA pixels that can be drawn, or drawn onto.
//
// An image made from pixels is a view of a texture whose pixels stay in
// memory until the renderer first draws it (images can be made before any
// window exists). SubImage gives a view of part of it: no allocation, no
// copy. The screen image that the loop hands to Game::Draw is a render
// target; DrawImage onto it appends a quad to the frame's batch, which the
// loop flushes in as few draw calls as texture changes allow. Drawing onto an
// image that is not a render target does nothing.
//
// Rectangles are half-open: x0 <= x < x1, y0 <= y < y1.
//
//   Image sheet = Image::FromRGBA(80, 16, std::move(pixels));
//   Image tile = sheet.SubImage({16, 0, 32, 16});
//   DrawImageOptions op;
//   op.geoM.Translate(32, 48);
//   screen.DrawImage(tile, op);
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

namespace qtree::engine {

struct Rect {
  std::int64_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  std::int64_t Width() const { return x1 - x0; }
  std::int64_t Height() const { return y1 - y0; }
  bool Empty() const { return x1 <= x0 || y1 <= y0; }
  friend bool operator==(const Rect&, const Rect&) = default;
};

// Straight (not premultiplied) 8-bit RGBA; A 255 is opaque.
struct Color {
  std::uint8_t r = 0, g = 0, b = 0, a = 0;
  friend bool operator==(const Color&, const Color&) = default;
};

// An affine transform; the game only ever translates.
struct GeoM {
  double tx = 0, ty = 0;
  void Translate(double x, double y) {
    tx += x;
    ty += y;
  }
};

struct DrawImageOptions {
  GeoM geoM;
};

namespace detail {
struct Texture;
class Target;
}  // namespace detail

class Image {
 public:
  // The empty image: 0 x 0, draws nothing.
  Image() = default;

  // An image of width x height pixels, rows top first, 4 bytes a pixel.
  // rgba.size() must be width * height * 4.
  static Image FromRGBA(std::int64_t width, std::int64_t height, std::vector<std::uint8_t> rgba);
  // An image of width x height transparent pixels, for the game to write into (Pixels) and draw
  // again after each change (PixelsChanged): a picture made anew on the CPU.
  static Image Blank(std::int64_t width, std::int64_t height);

  // The RGBA bytes of an image made from pixels, rows top first (its whole texture, whatever part
  // of it this image shows); nullptr for the empty image and render targets.
  std::uint8_t* Pixels();
  // The pixels were written: the next draw sends them to the GPU again, and a frame that draws
  // the image is never left out as a repeat of the last.
  void PixelsChanged();
  // Only the pixels of `r` (in the texture's coordinates) were written: only they are sent.
  void PixelsChanged(const Rect& r);

  std::int64_t Width() const { return bounds_.Width(); }
  std::int64_t Height() const { return bounds_.Height(); }
  bool Empty() const { return bounds_.Empty(); }

  // The part of this image inside r (in this image's coordinates), clipped
  // to it; empty when nothing of r lies on the image.
  Image SubImage(Rect r) const;

  // Draws src onto this image with src's top-left corner moved by op.geoM.
  void DrawImage(const Image& src, const DrawImageOptions& op);

  // The pixel at (x, y) of an image made from pixels, as stored; transparent
  // black outside it or for render targets. For tests and tools.
  Color At(std::int64_t x, std::int64_t y) const;

 private:
  friend class detail::Target;
  std::shared_ptr<detail::Texture> texture_;
  Rect bounds_;  // in texture pixels
  detail::Target* target_ = nullptr;
};

}  // namespace qtree::engine
