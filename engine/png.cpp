/*
 * Decodes a PNG held in memory into an RGBA image through libpng's simplified API, and gives a
 * default Image when either the header or the pixel data cannot be read.
 */
#include <png.h>

#include "engine/detail.hpp"

namespace qtree::engine::detail {

Image DecodePngImage(std::span<const unsigned char> bytes) {
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  if (png_image_begin_read_from_memory(&png, bytes.data(), bytes.size()) == 0) return Image();
  png.format = PNG_FORMAT_RGBA;
  std::vector<std::uint8_t> rgba(PNG_IMAGE_SIZE(png));
  if (png_image_finish_read(&png, nullptr, rgba.data(), 0, nullptr) == 0) {
    png_image_free(&png);
    return Image();
  }
  return Image::FromRGBA(png.width, png.height, std::move(rgba));
}

}  // namespace qtree::engine::detail
