#include <gtest/gtest.h>

#include <algorithm>

#include "engine/damage.hpp"
#include "engine/detail.hpp"
#include "engine/image.hpp"
#include "engine/renderer.hpp"

namespace qtree::engine {
namespace {

// A 4 x 2 image whose pixel (x, y) has red = x, green = y.
Image gradient() {
  std::vector<std::uint8_t> rgba;
  for (int y = 0; y < 2; ++y) {
    for (int x = 0; x < 4; ++x) rgba.insert(rgba.end(), {std::uint8_t(x), std::uint8_t(y), 0, 255});
  }
  return Image::FromRGBA(4, 2, std::move(rgba));
}

TEST(ImageTest, SubImageIsClippedToItsParent) {
  const Image image = gradient();
  struct Case {
    Rect asked;
    std::int64_t width, height;
    Color topLeft;
  } cases[] = {
      {{1, 0, 3, 2}, 2, 2, {1, 0, 0, 255}},
      {{2, 1, 9, 9}, 2, 1, {2, 1, 0, 255}},    // reaches past the right and bottom edges
      {{-5, -5, 1, 1}, 1, 1, {0, 0, 0, 255}},  // starts before the top-left corner
      {{4, 0, 8, 2}, 0, 0, {}},                // wholly right of the image
      {{2, 1, 2, 2}, 0, 0, {}},                // zero width
  };
  for (const Case& c : cases) {
    const Image sub = image.SubImage(c.asked);
    EXPECT_EQ(sub.Width(), c.width) << c.asked.x0 << "," << c.asked.y0;
    EXPECT_EQ(sub.Height(), c.height);
    EXPECT_EQ(sub.At(0, 0), c.topLeft);
  }
  // A sub-image of a sub-image is relative to its parent and clipped to it.
  const Image inner = image.SubImage({1, 0, 4, 2}).SubImage({1, 1, 10, 10});
  EXPECT_EQ(inner.Width(), 2);
  EXPECT_EQ(inner.Height(), 1);
  EXPECT_EQ(inner.At(1, 0), (Color{3, 1, 0, 255}));
}

TEST(ImageTest, DrawingOntoTheScreenBatchesByTexture) {
  const Image a = gradient(), b = gradient();
  detail::Target target;
  target.Reset(64, 64);
  Image screen = target.ScreenImage();
  DrawImageOptions op;
  for (int i = 0; i < 10; ++i) screen.DrawImage(a.SubImage({i % 4, 0, i % 4 + 1, 1}), op);
  const float triangle[6] = {0, 0, 1, 0, 0, 1};
  target.AddSolidTriangle(triangle, {255, 0, 0, 255});  // joins the open run
  screen.DrawImage(a, op);
  screen.DrawImage(b, op);        // another texture: a second command
  screen.DrawImage(Image(), op);  // empty: nothing
  ASSERT_EQ(target.Commands().size(), 2u);
  EXPECT_EQ(target.Commands()[0].count, 11u * 6 + 3);
  EXPECT_EQ(target.Commands()[1].first, 11u * 6 + 3);
  EXPECT_EQ(target.Commands()[1].count, 6u);

  // Drawing onto an image that is not a render target does nothing.
  Image plain = gradient();
  plain.DrawImage(a, op);
  EXPECT_EQ(target.Vertices().size(), 12u * 6 + 3);
}

// A shown window leaves out a frame only when it would draw exactly what the
// screen already holds: any other texture, place, colour or size draws.
TEST(BatchMemoTest, OnlyAnExactRepeatIsTheSame) {
  const Image a = gradient(), b = gradient();
  struct Frame {
    const char* name;
    std::int64_t width;
    const Image* image;
    double x;
    Color solid;
    bool same;
  };
  const Frame frames[] = {
      {"repeat", 64, &a, 3, {255, 0, 0, 255}, true},
      {"other texture", 64, &b, 3, {255, 0, 0, 255}, false},
      {"moved", 64, &a, 4, {255, 0, 0, 255}, false},
      {"other colour", 64, &a, 3, {255, 0, 0, 254}, false},
      {"other screen size", 65, &a, 3, {255, 0, 0, 255}, false},
  };
  const auto draw = [](detail::Target& target, const Frame& f) {
    target.Reset(f.width, 48);
    Image screen = target.ScreenImage();
    DrawImageOptions op;
    op.geoM.Translate(f.x, 0);
    screen.DrawImage(*f.image, op);
    const float triangle[6] = {0, 0, 1, 0, 0, 1};
    target.AddSolidTriangle(triangle, f.solid);
  };
  for (const Frame& f : frames) {
    detail::Target target;
    detail::BatchMemo memo;
    draw(target, frames[0]);
    EXPECT_FALSE(memo.Same(target)) << "nothing kept yet";
    memo.Keep(target);
    draw(target, f);
    EXPECT_EQ(memo.Same(target), f.same) << f.name;
    memo.Forget();
    EXPECT_FALSE(memo.Same(target)) << f.name << ", forgotten";
  }
}

// A picture rewritten on the CPU is a new frame under the very same batch, for the memo and for
// the damage cells alike; an untouched one repeats.
TEST(BatchMemoTest, RewrittenPixelsAreNotARepeat) {
  Image picture = Image::Blank(4, 3);
  ASSERT_NE(picture.Pixels(), nullptr);
  EXPECT_EQ(picture.At(2, 1), (Color{0, 0, 0, 0}));
  const auto draw = [&picture](detail::Target& target) {
    target.Reset(16, 16);
    Image screen = target.ScreenImage();
    EXPECT_EQ(screen.Pixels(), nullptr) << "a render target has no pixels to write";
    screen.DrawImage(picture, {});
  };
  detail::Target target;
  detail::BatchMemo memo;
  detail::DamageHistory history;
  std::vector<Rect> changed;
  draw(target);
  memo.Keep(target);
  history.Measure(target);
  history.Presented();
  draw(target);
  history.Measure(target);
  EXPECT_TRUE(memo.Same(target));
  ASSERT_TRUE(history.ChangedSince(1, changed));
  EXPECT_TRUE(changed.empty());
  history.Presented();

  picture.Pixels()[(1 * 4 + 2) * 4] = 200;
  picture.PixelsChanged();
  EXPECT_EQ(picture.At(2, 1).r, 200);
  draw(target);
  history.Measure(target);
  EXPECT_FALSE(memo.Same(target));
  ASSERT_TRUE(history.ChangedSince(1, changed));
  EXPECT_FALSE(changed.empty());
  memo.Keep(target);
  EXPECT_TRUE(memo.Same(target));
}

TEST(ImageTest, AFullBatchIsFlushedSoAFrameHoldsABoundedNumberOfVertices) {
  const Image a = gradient(), b = gradient();
  detail::Target target;
  std::size_t flushed = 0, held = 0;
  std::vector<detail::Texture*> order;  // texture of each flushed command
  target.SetFlush([&](const detail::Target& t) {
    flushed += t.Vertices().size();
    for (const detail::Command& c : t.Commands()) order.push_back(c.texture);
  });
  target.Reset(64, 64);
  Image screen = target.ScreenImage();
  // As many quads as the largest view holds would need gigabytes; a few
  // batches' worth shows the bound.
  const std::size_t quads = 5 * detail::Target::kBatchQuads + 7;
  for (std::size_t i = 0; i < quads; ++i) {
    screen.DrawImage(i + 1 == quads ? b : a, {});
    held = std::max(held, target.Vertices().size());
  }
  EXPECT_LE(held, std::size_t{detail::Target::kBatchVertices});
  target.Flush();
  EXPECT_EQ(flushed, quads * 6);
  EXPECT_TRUE(target.Vertices().empty());
  // Six batches: five full ones of `a`, then the rest of `a` and `b`, in order.
  ASSERT_EQ(order.size(), 7u);
  for (std::size_t i = 1; i < 6; ++i) EXPECT_EQ(order[i], order[0]);
  EXPECT_NE(order[6], order[0]);
}

TEST(LetterboxTest, LargestAspectKeepingFactorCentredOnWholePixels) {
  struct Case {
    std::int64_t sw, sh, fw, fh;
    double x, y, scale;
  } cases[] = {
      {320, 240, 640, 480, 0, 0, 2},
      {320, 240, 800, 480, 80, 0, 2},     // pillarbox
      {320, 240, 640, 600, 0, 60, 2},     // letterbox
      {160, 128, 640, 480, 20, 0, 3.75},  // fractional factor
      {240, 144, 641, 480, 0, 47, 641.0 / 240},
  };
  for (const Case& c : cases) {
    const detail::Letterbox box = detail::FitScreen(c.sw, c.sh, c.fw, c.fh);
    EXPECT_DOUBLE_EQ(box.scale, c.scale);
    EXPECT_DOUBLE_EQ(box.x, c.x);
    EXPECT_DOUBLE_EQ(box.y, c.y);
  }
}

}  // namespace
}  // namespace qtree::engine
