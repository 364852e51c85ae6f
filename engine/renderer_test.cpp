// The two ways a frame reaches the window, read back from the window itself:
// drawn straight in at a whole factor, and drawn offscreen then scaled.
#include "engine/renderer.hpp"

// epoxy's header must come before GLFW's, which would pull in the system GL one.
#include <epoxy/gl.h>
//
#include <GLFW/glfw3.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "engine/draw.hpp"

namespace qtree::engine::detail {
namespace {

constexpr std::int64_t kWidth = 60, kHeight = 40;

// A 16 x 16 tile whose every texel differs from its neighbours, so a texel
// shown one place off changes the picture.
Image patternTile() {
  std::vector<std::uint8_t> rgba;
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 16; ++x) {
      rgba.insert(rgba.end(), {static_cast<std::uint8_t>(x * 16), static_cast<std::uint8_t>(y * 16),
                               static_cast<std::uint8_t>((x ^ y) * 16), 255});
    }
  }
  return Image::FromRGBA(16, 16, std::move(rgba));
}

// What a debug frame holds: tiles, some hanging off the edges, translucent
// grid lines (one lit), text with its shadow, the camera box, and a corner
// left empty so the clear shows.
void paintDebugFrame(Target& target, const Image& tile) {
  Image screen = target.ScreenImage();
  for (std::int64_t y = -8; y < kHeight - 16; y += 16) {
    for (std::int64_t x = -5; x < kWidth; x += 16) {
      DrawImageOptions op;
      op.geoM.Translate(static_cast<double>(x), static_cast<double>(y));
      screen.DrawImage(tile.SubImage({1, 2, 16, 16}), op);
    }
  }
  for (float x = 8; x < kWidth; x += 16) {
    const std::uint8_t alpha = x == 24 ? 160 : 63;  // one line lit
    StrokeLine(screen, x, 0, x, kHeight, 2, {255, 255, 255, alpha}, false);
  }
  StrokeLine(screen, 0, 24, kWidth, 24, 2, {255, 255, 255, 191}, false);
  StrokeRect(screen, 16, 16, 17, 17, 1, {255, 0, 0, 255}, false);
  DebugPrintAt(screen, "Cam:\n(1,-3)", 2, 4);
}

struct Case {
  int fbWidth, fbHeight, scale;
};

// Hidden windows of the case's size, each with a 3.3 core context.
class RendererTest : public ::testing::TestWithParam<Case> {
 protected:
  void SetUp() override {
    if (glfwInit() != GLFW_TRUE) GTEST_SKIP() << "needs an X display (run under xvfb-run)";
    glfwDefaultWindowHints();
    glfwWindowHint(GLFW_CONTEXT_VERSION_MAJOR, 3);
    glfwWindowHint(GLFW_CONTEXT_VERSION_MINOR, 3);
    glfwWindowHint(GLFW_OPENGL_PROFILE, GLFW_OPENGL_CORE_PROFILE);
    glfwWindowHint(GLFW_OPENGL_FORWARD_COMPAT, GLFW_TRUE);
    glfwWindowHint(GLFW_VISIBLE, GLFW_FALSE);
    window_ =
        glfwCreateWindow(GetParam().fbWidth, GetParam().fbHeight, "renderer", nullptr, nullptr);
    ASSERT_NE(window_, nullptr);
    glfwMakeContextCurrent(window_);
    detail::KeepLoadedLibraries();
    glfwGetFramebufferSize(window_, &fbWidth_, &fbHeight_);
    ASSERT_EQ(fbWidth_, GetParam().fbWidth);
    ASSERT_EQ(fbHeight_, GetParam().fbHeight);
  }
  void TearDown() override {
    renderer_.reset();
    if (window_ != nullptr) glfwDestroyWindow(window_);
    glfwTerminate();
  }

  // The window's back buffer, rows bottom first as GL gives them.
  std::vector<std::uint8_t> readWindow() const {
    std::vector<std::uint8_t> rgba(static_cast<std::size_t>(fbWidth_ * fbHeight_ * 4));
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glReadBuffer(GL_BACK);
    glReadPixels(0, 0, fbWidth_, fbHeight_, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    return rgba;
  }

  GLFWwindow* window_ = nullptr;
  int fbWidth_ = 0, fbHeight_ = 0;
  std::unique_ptr<Renderer> renderer_ = std::make_unique<Renderer>();
};

// A picture the game rewrites shows its new pixels on the next draw, in both ways a frame is
// drawn, though its batch is the same.
TEST_P(RendererTest, RewrittenPixelsAreDrawnAnew) {
  ASSERT_EQ(renderer_->Init(), std::nullopt);
  Image picture = Image::Blank(kWidth, kHeight);
  const auto paint = [&picture](std::uint8_t red) {
    std::uint8_t* p = picture.Pixels();
    for (std::int64_t i = 0; i < kWidth * kHeight; ++i) {
      p[i * 4] = red;
      p[i * 4 + 1] = static_cast<std::uint8_t>(i % 251);
      p[i * 4 + 2] = 7;
      p[i * 4 + 3] = 255;
    }
    picture.PixelsChanged();
  };
  const Letterbox box = FitScreen(kWidth, kHeight, fbWidth_, fbHeight_);
  for (const std::uint8_t red : {10, 90, 90, 200}) {
    paint(red);
    Target target;
    target.Reset(kWidth, kHeight);
    target.ScreenImage().DrawImage(picture, {});
    renderer_->BeginFrame(kWidth, kHeight);
    renderer_->Flush(target);
    const Pixels logical = renderer_->ReadScreen();
    EXPECT_EQ(logical.At(5, 3),
              (Color{red, static_cast<std::uint8_t>((3 * kWidth + 5) % 251), 7, 255}));
    EXPECT_EQ(logical.At(kWidth - 1, kHeight - 1).r, red);
    ASSERT_TRUE(Renderer::CanDrawDirect(target, box));
    renderer_->DrawDirect(target, fbWidth_, fbHeight_, box);
    const std::vector<std::uint8_t> window = readWindow();
    const auto n = static_cast<std::int64_t>(box.scale);
    const auto x = static_cast<std::int64_t>(box.x) + 5 * n;
    const std::int64_t row = fbHeight_ - 1 - (static_cast<std::int64_t>(box.y) + 3 * n);
    EXPECT_EQ(window[static_cast<std::size_t>((row * fbWidth_ + x) * 4)], red);
  }
}

// Rectangles said to be rewritten are all that is sent again: a pixel written outside them shows
// its old value until the whole picture is said to be rewritten; more rectangles than are kept
// send it all.
TEST_P(RendererTest, OnlyTheRectanglesSaidToChangeAreSentAgain) {
  ASSERT_EQ(renderer_->Init(), std::nullopt);
  Image picture = Image::Blank(kWidth, kHeight);
  std::uint8_t* p = picture.Pixels();
  const auto set = [p](std::int64_t x, std::int64_t y, std::uint8_t red) {
    p[(y * kWidth + x) * 4] = red;
    p[(y * kWidth + x) * 4 + 3] = 255;
  };
  for (std::int64_t y = 0; y < kHeight; ++y) {
    for (std::int64_t x = 0; x < kWidth; ++x) set(x, y, 10);
  }
  picture.PixelsChanged();
  const auto shown = [&]() {
    Target target;
    target.Reset(kWidth, kHeight);
    target.ScreenImage().DrawImage(picture, {});
    renderer_->BeginFrame(kWidth, kHeight);
    renderer_->Flush(target);
    return renderer_->ReadScreen();
  };
  EXPECT_EQ(shown().At(7, 4).r, 10);
  for (std::int64_t y = 3; y < 6; ++y) {
    for (std::int64_t x = 5; x < 9; ++x) set(x, y, 77);
  }
  set(20, 20, 99);  // written, not said
  picture.PixelsChanged({5, 3, 9, 6});
  Pixels s = shown();
  EXPECT_EQ(s.At(5, 3).r, 77);
  EXPECT_EQ(s.At(8, 5).r, 77);
  EXPECT_EQ(s.At(9, 5).r, 10);
  EXPECT_EQ(s.At(20, 20).r, 10) << "not said to change, not sent";
  for (std::int64_t i = 0; i < 5; ++i) {
    set(30 + i, 30, 55);
    picture.PixelsChanged({30 + i, 30, 31 + i, 31});
  }
  s = shown();
  EXPECT_EQ(s.At(34, 30).r, 55);
  EXPECT_EQ(s.At(20, 20).r, 99) << "five rectangles are more than are kept: all of it is sent";
}

TEST_P(RendererTest, OnePassGivesTheTwoPassesPixelForPixel) {
  ASSERT_EQ(renderer_->Init(), std::nullopt);
  const Image tile = patternTile();
  Target target;
  target.Reset(kWidth, kHeight);
  paintDebugFrame(target, tile);
  const Letterbox box = FitScreen(kWidth, kHeight, fbWidth_, fbHeight_);
  ASSERT_EQ(box.scale, GetParam().scale);
  ASSERT_TRUE(Renderer::CanDrawDirect(target, box));

  EXPECT_GT(renderer_->DrawDirect(target, fbWidth_, fbHeight_, box), 0);
  const std::vector<std::uint8_t> onePass = readWindow();

  renderer_->BeginFrame(kWidth, kHeight);
  renderer_->Flush(target);
  const Pixels logical = renderer_->ReadScreen();
  renderer_->Present(fbWidth_, fbHeight_, box);
  const std::vector<std::uint8_t> twoPasses = readWindow();

  // Both are the logical screen scaled up, the letterbox bands opaque black.
  const auto n = static_cast<std::int64_t>(box.scale);
  const auto bx = static_cast<std::int64_t>(box.x), by = static_cast<std::int64_t>(box.y);
  std::int64_t differing = 0, notScaled = 0;
  std::int64_t firstX = -1, firstY = -1;
  for (std::int64_t row = 0; row < fbHeight_; ++row) {
    const std::int64_t y = fbHeight_ - 1 - row;  // from the top
    for (std::int64_t x = 0; x < fbWidth_; ++x) {
      const auto i = static_cast<std::size_t>((row * fbWidth_ + x) * 4);
      const Color a{onePass[i], onePass[i + 1], onePass[i + 2], onePass[i + 3]};
      const Color b{twoPasses[i], twoPasses[i + 1], twoPasses[i + 2], twoPasses[i + 3]};
      const bool inside = x >= bx && x < bx + kWidth * n && y >= by && y < by + kHeight * n;
      Color expected = inside ? logical.At((x - bx) / n, (y - by) / n) : Color{0, 0, 0, 255};
      // A window without an alpha channel reads back opaque.
      expected.a = b.a == 255 ? 255 : expected.a;
      if (!(a == b) && differing++ == 0) {
        firstX = x;
        firstY = y;
      }
      if (!(b == expected)) ++notScaled;
    }
  }
  EXPECT_EQ(differing, 0) << "first at " << firstX << ", " << firstY;
  EXPECT_EQ(notScaled, 0);
  // The frame really holds translucent pixels and bare clear ones.
  const Color line = logical.At(56, 39);
  EXPECT_TRUE(line.a > 0 && line.a < 255 && line.r == line.a) << int{line.a};
  EXPECT_EQ(logical.At(59, 39), (Color{0, 0, 0, 0}));
}

INSTANTIATE_TEST_SUITE_P(WholeFactors, RendererTest,
                         ::testing::Values(Case{60, 40, 1}, Case{120, 80, 2}, Case{180, 120, 3},
                                           Case{135, 80, 2}, Case{180, 131, 3}, Case{60, 52, 1}));

TEST(DirectDrawTest, OnlyFramesOnThePixelGridAtWholeFactorsGoStraightIn) {
  const Image tile = patternTile();
  struct Row {
    const char* what;
    double scale;
    void (*paint)(Image&, const Image&);
    bool direct;
  };
  const Row rows[] = {
      {"tiles at whole places", 2, [](Image& s, const Image& t) { s.DrawImage(t, {}); }, true},
      {"fractional factor", 2.5, [](Image& s, const Image& t) { s.DrawImage(t, {}); }, false},
      {"factor below one", 0.5, [](Image& s, const Image& t) { s.DrawImage(t, {}); }, false},
      {"tile at half a pixel", 3,
       [](Image& s, const Image& t) {
         DrawImageOptions op;
         op.geoM.Translate(0.5, 0);
         s.DrawImage(t, op);
       },
       false},
      {"axis-aligned lines and box", 2,
       [](Image& s, const Image&) {
         StrokeLine(s, 8, 0, 8, 40, 2, {255, 255, 255, 63}, false);
         StrokeRect(s, 16, 16, 17, 17, 1, {255, 0, 0, 255}, false);
       },
       true},
      {"slanted line", 2,
       [](Image& s, const Image&) {
         StrokeLine(s, 0, 0, 30, 20, 2, {255, 0, 0, 255}, false);
       },
       false},
      {"smoothed line", 2,
       [](Image& s, const Image&) {
         StrokeLine(s, 8, 0, 8, 40, 2, {255, 0, 0, 255}, true);
       },
       false},
  };
  for (const Row& row : rows) {
    Target target;
    target.Reset(kWidth, kHeight);
    Image screen = target.ScreenImage();
    DebugPrintAt(screen, "text", 3, 5);
    row.paint(screen, tile);
    Letterbox box;
    box.scale = row.scale;
    EXPECT_EQ(Renderer::CanDrawDirect(target, box), row.direct) << row.what;
    target.Reset(kWidth, kHeight);
    EXPECT_TRUE(target.OnPixelGrid()) << row.what << ": a new frame starts on the grid";
  }
}

}  // namespace
}  // namespace qtree::engine::detail
