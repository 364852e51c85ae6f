/*
 * Checks the embedded sheets and the PNG decoder: header fields, decoded sizes, the colours and
 * layout of the cells, and failed decodes that must leave their output alone. The sheet tests
 * decode the bytes afresh and read pixels through at and colours, while the Load test compares the
 * engine's images with such a decode. For the size limit, emptyPng builds a small file in memory
 * whose header claims far more than it holds.
 */
#include "assets/assets.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <map>
#include <ostream>
#include <set>
#include <vector>

namespace qtree::assets {
namespace {

using Rgba = std::array<std::uint8_t, 4>;

constexpr std::int64_t kCell = 16;

DecodedImage decode(std::span<const unsigned char> bytes) {
  DecodedImage image;
  auto err = DecodePng(bytes, image);
  // The streamed message is evaluated only when the check fails, so *err is read only when there
  // is a text.
  EXPECT_FALSE(err.has_value()) << *err;
  return image;
}

Rgba at(const DecodedImage& image, std::int64_t x, std::int64_t y) {
  // In an 80-wide image, pixel (16, 1) starts at byte (1 * 80 + 16) * 4 = 384. Both coordinates
  // must lie inside the image.
  const auto* p = &image.rgba[static_cast<std::size_t>((y * image.width + x) * 4)];
  return {p[0], p[1], p[2], p[3]};
}

// Collects distinct colours, alpha included; x1 and y1 are exclusive, so adjoining cells can share
// a bound.
std::set<Rgba> colours(const DecodedImage& image, std::int64_t x0, std::int64_t y0, std::int64_t x1,
                       std::int64_t y1) {
  std::set<Rgba> found;
  for (std::int64_t y = y0; y < y1; ++y) {
    for (std::int64_t x = x0; x < x1; ++x) found.insert(at(image, x, y));
  }
  return found;
}

struct SheetCase {
  const char* name;
  std::span<const unsigned char> bytes;
  std::int64_t width, height;
  int colourType;  // 2 RGB, 6 RGBA
};

// GoogleTest finds this overload by argument-dependent lookup and shows a case by its name.
void PrintTo(const SheetCase& c, std::ostream* os) { *os << c.name; }

class SheetTest : public testing::TestWithParam<SheetCase> {};

TEST_P(SheetTest, FileHasTheSheetsFormatAndDecodesToItsSize) {
  const SheetCase& c = GetParam();
  // IHDR follows the 8-byte signature and the chunk's length and type.
  ASSERT_GT(c.bytes.size(), 29u);
  // The signature, length and type take 8 + 4 + 4 bytes, so IHDR's data starts at 16. Width and
  // height fill 16 to 23, which puts the bit depth at 24, the colour type at 25 and the interlace
  // method at 28.
  EXPECT_EQ(c.bytes[24], 8) << "bit depth";
  EXPECT_EQ(c.bytes[25], c.colourType) << "colour type";
  EXPECT_EQ(c.bytes[28], 0) << "interlace";
  DecodedImage image = decode(c.bytes);
  EXPECT_EQ(image.width, c.width);
  EXPECT_EQ(image.height, c.height);
  // Four bytes a pixel hold for the RGB floor file too, since decoding adds alpha: 80 * 16 * 4 =
  // 5120.
  EXPECT_EQ(image.rgba.size(), static_cast<std::size_t>(c.width * c.height * 4));
}

INSTANTIATE_TEST_SUITE_P(Sheets, SheetTest,
                         testing::Values(SheetCase{"floor", floorBytes, 80, 16, 2},
                                         SheetCase{"character", characterBytes, 48, 64, 6}),
                         [](const auto& info) { return info.param.name; });

TEST(FloorSheet, GrassHasTwoColoursAndWaterRepeatsTheSandSpeckle) {
  DecodedImage floor = decode(floorBytes);
  EXPECT_EQ(colours(floor, 0, 0, kCell, kCell).size(), 2u);

  // Same speckle: each sand colour always meets the same water colour and
  // back, so only the palette differs.
  std::map<Rgba, Rgba> sandToWater, waterToSand;
  for (std::int64_t y = 0; y < kCell; ++y) {
    for (std::int64_t x = 0; x < kCell; ++x) {
      Rgba sand = at(floor, 1 * kCell + x, y), water = at(floor, 4 * kCell + x, y);
      // try_emplace keeps the first partner seen for a colour and returns it, so a later pixel
      // with another partner fails.
      EXPECT_EQ(sandToWater.try_emplace(sand, water).first->second, water) << x << "," << y;
      // The reverse map catches two sand colours that share one water colour, which the first map
      // would accept.
      EXPECT_EQ(waterToSand.try_emplace(water, sand).first->second, sand) << x << "," << y;
    }
  }
  // A flat tile would satisfy the pairing with a single entry, so at least two colours are
  // required.
  EXPECT_GE(sandToWater.size(), 2u);
  EXPECT_NE(colours(floor, kCell, 0, 2 * kCell, kCell),
            colours(floor, 4 * kCell, 0, 5 * kCell, kCell));
}

TEST(FloorSheet, EveryPixelIsOpaque) {
  DecodedImage floor = decode(floorBytes);
  // Starts at the first alpha byte and steps by whole pixels; i / 4 is the pixel's index in the
  // message.
  for (std::size_t i = 3; i < floor.rgba.size(); i += 4) ASSERT_EQ(floor.rgba[i], 255) << i / 4;
}

TEST(CharacterSheet, PixelsAreOpaqueOrTransparentInSevenColours) {
  DecodedImage sheet = decode(characterBytes);
  std::set<Rgba> opaque;
  for (std::int64_t y = 0; y < sheet.height; ++y) {
    for (std::int64_t x = 0; x < sheet.width; ++x) {
      Rgba p = at(sheet, x, y);
      ASSERT_TRUE(p[3] == 0 || p[3] == 255) << x << "," << y;
      // Transparent pixels stay out of the count, so the RGB values stored under them do not
      // matter.
      if (p[3] == 255) opaque.insert(p);
    }
  }
  EXPECT_EQ(opaque.size(), 7u);
}

TEST(CharacterSheet, EveryCellHoldsTheFigureFromX3To12OverFullHeightOnAShadow) {
  DecodedImage sheet = decode(characterBytes);
  // The shadow's centre, under the standing figure facing down.
  const Rgba shadow = at(sheet, kCell + 7, kCell - 1);
  // Grey here means that the largest and smallest channel differ by at most 16.
  EXPECT_LE(
      std::max({shadow[0], shadow[1], shadow[2]}) - std::min({shadow[0], shadow[1], shadow[2]}), 16)
      << "shadow is grey";
  for (std::int64_t row = 0; row < 4; ++row) {
    for (std::int64_t column = 0; column < 3; ++column) {
      SCOPED_TRACE(testing::Message() << "column " << column << ", row " << row);
      const std::int64_t cx = column * kCell, cy = row * kCell;
      // The bounds start inverted, so a cell with no visible pixel keeps minX 16 and maxX -1 and
      // fails the checks below.
      std::int64_t minX = kCell, maxX = -1, minY = kCell, maxY = -1;
      for (std::int64_t y = 0; y < kCell; ++y) {
        for (std::int64_t x = 0; x < kCell; ++x) {
          if (at(sheet, cx + x, cy + y)[3] == 0) continue;
          minX = std::min(minX, x), maxX = std::max(maxX, x);
          minY = std::min(minY, y), maxY = std::max(maxY, y);
        }
      }
      EXPECT_EQ(minX, 3);
      EXPECT_EQ(maxX, 12);
      EXPECT_EQ(minY, 0);
      EXPECT_EQ(maxY, kCell - 1);
      // Each of the cell's last three rows, 13 to 15, is looked at as a strip one pixel high, so a
      // failure names its row.
      for (std::int64_t y = kCell - 3; y < kCell; ++y) {
        EXPECT_TRUE(colours(sheet, cx, cy + y, cx + kCell, cy + y + 1).contains(shadow))
            << "no shadow in cell row " << y;
      }
    }
  }
}

// Appends the most significant byte first, as PNG stores its integers: 1,000,000 becomes 00 0F 42
// 40.
void put32(std::vector<unsigned char>& to, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) to.push_back(static_cast<unsigned char>(v >> shift));
}

// A PNG whose header claims the given size, with no image data.
std::vector<unsigned char> emptyPng(std::uint32_t width, std::uint32_t height) {
  std::vector<unsigned char> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  auto chunk = [&png](const char* type, const std::vector<unsigned char>& data) {
    put32(png, static_cast<std::uint32_t>(data.size()));
    // Taken after the length is written, because a chunk's CRC covers its type and data but not
    // its length.
    const std::size_t start = png.size();
    png.insert(png.end(), type, type + 4);
    png.insert(png.end(), data.begin(), data.end());
    // The CRC is computed before put32 runs, so the pointer into png is used before the vector can
    // grow and move.
    put32(png,
          static_cast<std::uint32_t>(crc32(0, &png[start], static_cast<uInt>(png.size() - start))));
  };
  std::vector<unsigned char> header;
  put32(header, width);
  put32(header, height);
  header.insert(header.end(), {8, 6, 0, 0, 0});  // 8-bit RGBA, not interlaced
  chunk("IHDR", header);
  chunk("IDAT", {});
  chunk("IEND", {});
  return png;
}

TEST(DecodePng, DamagedBytesGiveTheDecodersText) {
  std::vector<unsigned char> truncated(floorBytes.begin(),
                                       floorBytes.begin() + floorBytes.size() / 2);
  std::vector<unsigned char> damaged(floorBytes.begin(), floorBytes.end());
  damaged[damaged.size() - 20] ^= 0xff;  // inside the image data, before IDAT's CRC and IEND
  const std::vector<unsigned char> notPng = {'n', 'o', 't', ' ', 'a', ' ', 'p', 'n', 'g'};
  // Its pixels would take four terabytes: refused before anything is allocated.
  const std::vector<unsigned char> huge = emptyPng(1'000'000, 1'000'000);
  // These spans only view the vectors above, which must stay alive and unresized while the cases
  // run.
  const std::vector<std::span<const unsigned char>> cases = {
      {}, notPng, std::span(floorBytes).first(20), truncated, damaged, huge};
  for (std::size_t i = 0; i < cases.size(); ++i) {
    DecodedImage image;
    // Differs from the default 0, so a decoder that resets or fills its output before failing is
    // noticed.
    image.width = 7;
    auto err = DecodePng(cases[i], image);
    ASSERT_TRUE(err.has_value()) << "case " << i;
    EXPECT_FALSE(err->empty()) << "case " << i;
    EXPECT_EQ(image.width, 7) << "case " << i << " left the output untouched";
  }
  DecodedImage image;
  // If the decode succeeded, value_or would supply an empty text and the match would fail without
  // reading an empty optional.
  EXPECT_THAT(DecodePng(huge, image).value_or(""), testing::HasSubstr("too large"));
}

TEST(Load, MakesTheImagesFromTheDecodedSheets) {
  Load();
  const std::vector<std::pair<const engine::Image*, std::span<const unsigned char>>> sheets = {
      {&FloorImage, floorBytes}, {&CharacterImage, characterBytes}};
  for (const auto& [image, bytes] : sheets) {
    DecodedImage decoded = decode(bytes);
    ASSERT_EQ(image->Width(), decoded.width);
    ASSERT_EQ(image->Height(), decoded.height);
    for (std::int64_t y = 0; y < decoded.height; ++y) {
      for (std::int64_t x = 0; x < decoded.width; ++x) {
        engine::Color c = image->At(x, y);
        // The extra parentheses keep the commas inside the braces from splitting the macro's
        // arguments.
        ASSERT_EQ((Rgba{c.r, c.g, c.b, c.a}), at(decoded, x, y)) << x << "," << y;
      }
    }
  }
}

}  // namespace
}  // namespace qtree::assets
