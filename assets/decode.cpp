#include <png.h>

#include <cstdint>
#include <string>
#include <utility>

#include "assets/assets.hpp"

namespace qtree::assets {

namespace {

// libpng accepts up to a million pixels a side; refuse what could not
// sensibly be a sprite sheet before allocating for it.
constexpr std::uint64_t kMaxBytes = std::uint64_t{1} << 28;

std::string failure(png_image& image) {
  std::string message = image.message;
  png_image_free(&image);  // harmless if libpng already freed it
  return message;
}

}  // namespace

std::optional<std::string> DecodePng(std::span<const unsigned char> bytes, DecodedImage& out) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (png_image_begin_read_from_memory(&image, bytes.data(), bytes.size()) == 0) {
    return failure(image);
  }
  image.format = PNG_FORMAT_RGBA;
  const std::uint64_t size = std::uint64_t{image.width} * image.height * 4;
  if (size > kMaxBytes) {
    png_image_free(&image);
    return "PNG image too large: " + std::to_string(image.width) + " x " +
           std::to_string(image.height) + " pixels";
  }
  std::vector<std::uint8_t> rgba(size);
  if (png_image_finish_read(&image, nullptr, rgba.data(), 0, nullptr) == 0) {
    return failure(image);
  }
  out.width = image.width;
  out.height = image.height;
  out.rgba = std::move(rgba);
  return std::nullopt;
}

}  // namespace qtree::assets
