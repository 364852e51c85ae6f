#include "engine/renderer.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "engine/gl.hpp"

namespace qtree::engine::detail {
namespace {

// The id for the next Renderer whose programs build. It starts at 1 because the destructor takes 0
// to mean that Init never got that far.
std::uint64_t nextContext = 1;

// Maps screen pixels to clip space: on a screen 320 wide, x = 80 becomes 80 / 320 * 2 - 1 = -0.5.
// The y axis is flipped, so row 0 lands at +1.
const char* kBatchVertex = R"(uniform vec2 screenSize;
layout(location = 0) in vec2 position;
layout(location = 1) in vec2 texCoord;
layout(location = 2) in vec4 color;
out vec2 vTexCoord;
out vec4 vColor;
void main() {
  vTexCoord = texCoord;
  vColor = color;
  // Pixel (0, 0) is the top-left corner of the screen image.
  gl_Position = vec4(position.x / screenSize.x * 2.0 - 1.0, 1.0 - position.y / screenSize.y * 2.0, 0.0, 1.0);
}
)";

// A negative texture x marks a vertex without an image: the texel counts as white and the vertex
// colour comes through alone, so one program serves plain shapes and images alike.
const char* kBatchFragment = R"(uniform sampler2D image;
in vec2 vTexCoord;
in vec4 vColor;
out vec4 fragColor;
void main() {
  vec4 texel = vTexCoord.x < 0.0 ? vec4(1.0) : texture(image, vTexCoord);
  fragColor = texel * vColor;
}
)";

// Shared by both present programs. Texture coordinates pass through in texels, not 0 to 1, because
// both fragment shaders work out whole texel positions from them.
const char* kPresentVertex = R"(layout(location = 0) in vec2 position;
layout(location = 1) in vec2 texCoord;
out vec2 vTexel;
void main() {
  vTexel = texCoord;
  gl_Position = vec4(position, 0.0, 1.0);
}
)";

// Scaling pixel art by a fractional factor with plain nearest sampling makes
// some columns one pixel wider than others; plain bilinear blurs everything.
// Sampling each texel's centre except within one window pixel of a texel
// edge keeps every texel a crisp, even block and smooths only the seams. At
// whole factors it reduces to nearest sampling.
const char* kPresentFragment = R"(uniform sampler2D screen;
uniform vec2 texSize;
in vec2 vTexel;
out vec4 fragColor;
void main() {
  vec2 seam = floor(vTexel + 0.5);
  vec2 perPixel = max(fwidth(vTexel), vec2(1e-6));
  vec2 t = seam + clamp((vTexel - seam) / perPixel, -0.5, 0.5);
  fragColor = texture(screen, t / texSize);
}
)";

// At whole factors every window pixel shows exactly one texel: nearest
// sampling, at a fraction of the smoothing shader's cost.
const char* kNearestFragment = R"(uniform sampler2D screen;
in vec2 vTexel;
out vec4 fragColor;
void main() {
  fragColor = texelFetch(screen, ivec2(vTexel), 0);
}
)";

// Builds a program from two sources and returns nothing on success, or the driver's log as the
// error. The program is created only after both stages compile.
std::optional<std::string> compile(const char* vertex, const char* fragment,
                                   unsigned int& program) {
  auto stage = [](GLenum kind, const char* source, GLuint& shader) -> std::optional<std::string> {
    shader = glCreateShader(kind);
    // GL joins the two strings, so the shared prelude comes ahead of every shader's own text; null
    // lengths mean both end at their terminator.
    const char* parts[2] = {kShaderPrelude, source};
    glShaderSource(shader, 2, parts, nullptr);
    glCompileShader(shader);
    GLint ok = 0;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (ok) return std::nullopt;
    char text[1024] = {};
    glGetShaderInfoLog(shader, sizeof text, nullptr, text);
    return std::string("shader compilation failed: ") + text;
  };
  GLuint vs = 0, fs = 0;
  if (auto err = stage(GL_VERTEX_SHADER, vertex, vs)) return err;
  if (auto err = stage(GL_FRAGMENT_SHADER, fragment, fs)) return err;
  program = glCreateProgram();
  glAttachShader(program, vs);
  glAttachShader(program, fs);
  glLinkProgram(program);
  // A deleted shader that is still attached is only marked, and goes when the program does.
  glDeleteShader(vs);
  glDeleteShader(fs);
  GLint ok = 0;
  glGetProgramiv(program, GL_LINK_STATUS, &ok);
  if (ok) return std::nullopt;
  char text[1024] = {};
  glGetProgramInfoLog(program, sizeof text, nullptr, text);
  return std::string("shader linking failed: ") + text;
}

}  // namespace

// Takes the largest scale that fits both ways and centres the rest. A 320x180 screen in a 1000x600
// window gets min(3.125, 3.33) = 3.125, so x is 0 and y is floor((600 - 562.5) / 2) = 18. A screen
// without area gets the default Letterbox.
Letterbox FitScreen(std::int64_t screenWidth, std::int64_t screenHeight, std::int64_t fbWidth,
                    std::int64_t fbHeight) {
  Letterbox box;
  if (screenWidth <= 0 || screenHeight <= 0) return box;
  box.scale = std::min(static_cast<double>(fbWidth) / static_cast<double>(screenWidth),
                       static_cast<double>(fbHeight) / static_cast<double>(screenHeight));
  // Whole-pixel offsets keep texel edges where an integer factor puts them.
  box.x =
      std::floor((static_cast<double>(fbWidth) - static_cast<double>(screenWidth) * box.scale) / 2);
  box.y = std::floor(
      (static_cast<double>(fbHeight) - static_cast<double>(screenHeight) * box.scale) / 2);
  return box;
}

Renderer::~Renderer() {
  if (context_ == 0) return;
  // A software driver renders on threads of its own: what it still draws must end before the
  // context and the window it draws into go (a window destroyed from outside goes first).
  glFinish();
  glDeleteProgram(batchProgram_);
  glDeleteProgram(presentProgram_);
  glDeleteProgram(nearestProgram_);
  glDeleteBuffers(1, &vbo_);
  glDeleteBuffers(1, &quadVbo_);
  glDeleteVertexArrays(1, &vao_);
  glDeleteVertexArrays(1, &quadVao_);
  glDeleteFramebuffers(1, &fbo_);
  glDeleteTextures(1, &screenTexture_);
}

std::optional<std::string> Renderer::Init() {
  if (!GlVersionEnough()) return std::string("OpenGL 3.3 is not available");
  if (auto err = compile(kBatchVertex, kBatchFragment, batchProgram_)) return err;
  if (auto err = compile(kPresentVertex, kPresentFragment, presentProgram_)) return err;
  if (auto err = compile(kPresentVertex, kNearestFragment, nearestProgram_)) return err;
  // Taken only once all three programs have built; bindTexture compares it with the id each
  // texture carries.
  context_ = nextContext++;
  batchScreenSize_ = glGetUniformLocation(batchProgram_, "screenSize");
  presentTexSize_ = glGetUniformLocation(presentProgram_, "texSize");

  glGenVertexArrays(1, &vao_);
  glGenBuffers(1, &vbo_);
  // The vertex array records the attribute layout together with the buffer bound at each pointer
  // call, so drawing needs only vao_. The array buffer binding itself is not recorded, which is
  // why drawBatch binds vbo_ again before it uploads.
  glBindVertexArray(vao_);
  glBindBuffer(GL_ARRAY_BUFFER, vbo_);
  glEnableVertexAttribArray(0);
  glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, sizeof(Vertex),
                        reinterpret_cast<void*>(offsetof(Vertex, x)));
  glEnableVertexAttribArray(1);
  glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, sizeof(Vertex),
                        reinterpret_cast<void*>(offsetof(Vertex, u)));
  glEnableVertexAttribArray(2);
  // Normalised: a colour byte of 255 reaches the shader as 1.0.
  glVertexAttribPointer(2, 4, GL_UNSIGNED_BYTE, GL_TRUE, sizeof(Vertex),
                        reinterpret_cast<void*>(offsetof(Vertex, r)));

  glGenVertexArrays(1, &quadVao_);
  glGenBuffers(1, &quadVbo_);
  glBindVertexArray(quadVao_);
  glBindBuffer(GL_ARRAY_BUFFER, quadVbo_);
  // Room for four corners of x, y, u, v. Present overwrites the content each time but never the
  // size.
  glBufferData(GL_ARRAY_BUFFER, sizeof(float) * 16, nullptr, GL_DYNAMIC_DRAW);
  glEnableVertexAttribArray(0);
  glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, sizeof(float) * 4, nullptr);
  glEnableVertexAttribArray(1);
  glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, sizeof(float) * 4,
                        reinterpret_cast<void*>(sizeof(float) * 2));
  glBindVertexArray(0);

  glGenFramebuffers(1, &fbo_);
  glGenTextures(1, &screenTexture_);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  return std::nullopt;
}

// The screen is one texture, so the driver's texture limit bounds each of its sides. Needs a
// current context.
std::int64_t Renderer::MaxScreenSide() const {
  GLint size = 0;
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &size);
  return size;
}

// Fixes the size that Flush, ReadScreen and Present work with until the next call, and leaves the
// screen texture transparent black.
void Renderer::BeginFrame(std::int64_t width, std::int64_t height) {
  width_ = width;
  height_ = height;
  if (width > texWidth_ || height > texHeight_) {
    // Grow only: switching debug mode back and forth reuses one texture.
    texWidth_ = std::max(width, texWidth_);
    // Each side grows on its own: 320x180 followed by 200x300 makes a 320x300 texture.
    texHeight_ = std::max(height, texHeight_);
    glBindTexture(GL_TEXTURE_2D, screenTexture_);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, static_cast<GLsizei>(texWidth_),
                 static_cast<GLsizei>(texHeight_), 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    // The smoothing shader relies on linear filtering to blend across seams; the whole-factor
    // shader fetches texels directly and ignores the filter.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo_);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, screenTexture_, 0);
  }
  glBindFramebuffer(GL_FRAMEBUFFER, fbo_);
  // The whole texture is cleared, so nothing of a wider earlier frame shows
  // at the edges when the screen shrinks.
  glViewport(0, 0, static_cast<GLsizei>(texWidth_), static_cast<GLsizei>(texHeight_));
  // glClear obeys the scissor box but not the viewport, so a scissor left on would keep part of
  // the old frame.
  glDisable(GL_SCISSOR_TEST);
  glClearColor(0, 0, 0, 0);
  glClear(GL_COLOR_BUFFER_BIT);
}

void Renderer::bindTexture(Texture* texture) {
  if (texture->context != context_) {
    texture->context = context_;
    glGenTextures(1, &texture->glName);
    glBindTexture(GL_TEXTURE_2D, texture->glName);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, static_cast<GLsizei>(texture->width),
                 static_cast<GLsizei>(texture->height), 0, GL_RGBA, GL_UNSIGNED_BYTE,
                 texture->rgba.data());
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    texture->uploaded = texture->version;
    texture->changedCount = 0;
    return;
  }
  glBindTexture(GL_TEXTURE_2D, texture->glName);
  if (texture->uploaded != texture->version) {
    if (texture->changedCount == 0) {
      glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, static_cast<GLsizei>(texture->width),
                      static_cast<GLsizei>(texture->height), GL_RGBA, GL_UNSIGNED_BYTE,
                      texture->rgba.data());
    }
    for (int i = 0; i < texture->changedCount; ++i) {
      const Rect& r = texture->changed[static_cast<std::size_t>(i)];
#ifdef __EMSCRIPTEN__
      // Rows whole: the page's GL may lack a row length to cut a rectangle out of them.
      const Rect sent{0, r.y0, texture->width, r.y1};
#else
      const Rect sent = r;
      glPixelStorei(GL_UNPACK_ROW_LENGTH, static_cast<GLint>(texture->width));
#endif
      glTexSubImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(sent.x0), static_cast<GLint>(sent.y0),
                      static_cast<GLsizei>(sent.Width()), static_cast<GLsizei>(sent.Height()),
                      GL_RGBA, GL_UNSIGNED_BYTE,
                      texture->rgba.data() + (sent.y0 * texture->width + sent.x0) * 4);
#ifndef __EMSCRIPTEN__
      glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
#endif
    }
    texture->changedCount = 0;
    texture->uploaded = texture->version;
  }
}

// Draws a batch over what the frame already holds and returns the number of draw calls. With a
// texture 300 high and a screen 180 high, the viewport starts at GL row 120. Positions are scaled
// by the target's own size, so a target that differs from BeginFrame's size would be stretched.
std::int64_t Renderer::Flush(const Target& target) {
  if (target.Vertices().empty()) return 0;
  glBindFramebuffer(GL_FRAMEBUFFER, fbo_);
  // The screen image occupies the top-left corner of the (possibly larger)
  // texture; GL's origin is bottom-left, so the viewport sits at the top.
  glViewport(0, static_cast<GLint>(texHeight_ - height_), static_cast<GLsizei>(width_),
             static_cast<GLsizei>(height_));
  return drawBatch(target);
}

// Draws into whatever framebuffer, viewport and scissor the caller has set, one call per command
// in order, since later ones blend over earlier ones. Without `upload` it reuses the content of
// vbo_, which must then come from this same target.
std::int64_t Renderer::drawBatch(const Target& target, bool upload) {
  const auto& vertices = target.Vertices();
  glEnable(GL_BLEND);
  // Alpha has its own factors so that coverage adds up: half-transparent over opaque gives 0.5 + 1
  // * 0.5 = 1. With the colour factors it would give 0.25 + 0.5 = 0.75 and leave a hole in the
  // screen's alpha.
  glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
  glUseProgram(batchProgram_);
  glUniform2f(batchScreenSize_, static_cast<float>(target.Width()),
              static_cast<float>(target.Height()));
  glBindVertexArray(vao_);
  if (upload) {
    glBindBuffer(GL_ARRAY_BUFFER, vbo_);
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(vertices.size() * sizeof(Vertex)),
                 vertices.data(), GL_STREAM_DRAW);
  }
  // The sampler uniforms are never set, so they keep their initial value of 0, which is this unit.
  glActiveTexture(GL_TEXTURE0);
  std::int64_t calls = 0;
  for (const Command& command : target.Commands()) {
    // A command without a texture leaves the previous binding in place.
    if (command.texture != nullptr) bindTexture(command.texture);
    glDrawArrays(GL_TRIANGLES, static_cast<GLint>(command.first),
                 static_cast<GLsizei>(command.count));
    ++calls;
  }
  glBindVertexArray(0);
  // Present needs blending off: its quad must replace the window's pixels whatever alpha the
  // screen texture holds.
  glDisable(GL_BLEND);
  return calls;
}

// At a whole factor, corners on the pixel grid land on window pixel borders, so no smoothing is
// needed: 3.0 passes, 2.5 and 0.5 do not.
bool Renderer::CanDrawDirect(const Target& target, const Letterbox& box) {
  return target.OnPixelGrid() && box.scale >= 1 && box.scale == std::floor(box.scale);
}

// Paints the window without the screen texture. An empty `only` means everything, bars included;
// otherwise only those rectangles, in screen pixels, are repainted and the rest of the back buffer
// must already be right. The whole batch is drawn once per rectangle and clipped, so the returned
// count grows with the rectangles.
std::int64_t Renderer::DrawDirect(const Target& target, std::int64_t fbWidth, std::int64_t fbHeight,
                                  const Letterbox& box, std::span<const Rect> only) {
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  glViewport(0, 0, static_cast<GLsizei>(fbWidth), static_cast<GLsizei>(fbHeight));
  // Exact only because CanDrawDirect requires a whole scale. A 320x180 screen in a 960x600 window
  // has n = 3 and covers x 0 to 960 and y 30 to 570.
  const auto n = static_cast<std::int64_t>(box.scale);
  const auto x0 = static_cast<std::int64_t>(box.x), y0 = static_cast<std::int64_t>(box.y);
  const std::int64_t x1 = x0 + target.Width() * n, y1 = y0 + target.Height() * n;
  const Rect whole{0, 0, target.Width(), target.Height()};
  if (only.empty()) {
    glClearColor(0, 0, 0, 1);
    clearAround(fbWidth, fbHeight, x0, y0, x1, y1);
    only = {&whole, 1};
  }
  // The batch's own coordinates, stretched over the screen's area of the
  // window: every corner lands on N times its place.
  glViewport(static_cast<GLint>(x0), static_cast<GLint>(fbHeight - y1),
             static_cast<GLsizei>(x1 - x0), static_cast<GLsizei>(y1 - y0));
  // The screen's own area starts as the screen texture does, transparent
  // black, so every pixel blends to what the two passes give.
  glClearColor(0, 0, 0, 0);
  // Must follow clearAround, which turns the scissor test off when it ends.
  glEnable(GL_SCISSOR_TEST);
  std::int64_t calls = 0;
  bool uploaded = false;
  for (const Rect& r : only) {
    // In that 960x600 window, screen rows 10 to 20 are window rows 60 to 90; counted from the
    // bottom, the box starts at 600 - 30 - 60 = 510 and is 30 high.
    glScissor(static_cast<GLint>(x0 + r.x0 * n), static_cast<GLint>(fbHeight - y0 - r.y1 * n),
              static_cast<GLsizei>(r.Width() * n), static_cast<GLsizei>(r.Height() * n));
    glClear(GL_COLOR_BUFFER_BIT);
    // Skipped only after the clear, so an empty batch still wipes what the rectangle showed.
    if (target.Vertices().empty()) continue;
    // The vertices are the same for every rectangle, so only the first draw sends them.
    calls += drawBatch(target, !uploaded);
    uploaded = true;
  }
  glDisable(GL_SCISSOR_TEST);
  return calls;
}

// Copies the current screen image, without any unused part of the texture, and leaves the
// off-screen framebuffer bound.
Pixels Renderer::ReadScreen() const {
  Pixels pixels;
  pixels.width = width_;
  pixels.height = height_;
  pixels.rgba.resize(static_cast<std::size_t>(width_ * height_ * 4));
  glBindFramebuffer(GL_FRAMEBUFFER, fbo_);
  glReadPixels(0, static_cast<GLint>(texHeight_ - height_), static_cast<GLsizei>(width_),
               static_cast<GLsizei>(height_), GL_RGBA, GL_UNSIGNED_BYTE, pixels.rgba.data());
  // GL hands rows bottom first; images are top first.
  const std::size_t stride = static_cast<std::size_t>(width_ * 4);
  // Swaps rows from the outside in: of 5 rows, 0 and 4 then 1 and 3 trade places, and the middle
  // one stays.
  for (std::int64_t y = 0; y < height_ / 2; ++y) {
    auto top =
        pixels.rgba.begin() + static_cast<std::ptrdiff_t>(static_cast<std::size_t>(y) * stride);
    auto bottom = pixels.rgba.begin() +
                  static_cast<std::ptrdiff_t>(static_cast<std::size_t>(height_ - 1 - y) * stride);
    std::swap_ranges(top, top + static_cast<std::ptrdiff_t>(stride), bottom);
  }
  return pixels;
}

// Scales the screen texture into the window's back buffer with black bars around it. Swapping the
// buffers is left to the caller.
void Renderer::Present(std::int64_t fbWidth, std::int64_t fbHeight, const Letterbox& box) {
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  glViewport(0, 0, static_cast<GLsizei>(fbWidth), static_cast<GLsizei>(fbHeight));
  glClearColor(0, 0, 0, 1);
  // Nothing to show or nowhere to show it: black, and no division by a zero window size below.
  if (width_ <= 0 || height_ <= 0 || fbWidth <= 0 || fbHeight <= 0) {
    glClear(GL_COLOR_BUFFER_BIT);
    return;
  }

  // The screen image's rectangle in the window, top row first.
  const double fw = static_cast<double>(fbWidth), fh = static_cast<double>(fbHeight);
  const double left = box.x, right = box.x + static_cast<double>(width_) * box.scale;
  const double top = box.y, bottom = box.y + static_cast<double>(height_) * box.scale;
  // Rounded inwards so the bars include pixels the image covers only partly. An image ending at
  // 580.5 has row 580 cleared first, so no old content remains if the quad misses that pixel's
  // centre.
  clearAround(fbWidth, fbHeight, static_cast<std::int64_t>(std::ceil(left)),
              static_cast<std::int64_t>(std::ceil(top)),
              static_cast<std::int64_t>(std::floor(right)),
              static_cast<std::int64_t>(std::floor(bottom)));

  const bool whole = box.scale >= 1 && box.scale == std::floor(box.scale);
  // Corners of the letterboxed screen in normalised device coordinates; the
  // texture coordinates run over the screen's corner of the texture, top row
  // first (the texture's top row is at v = 1).
  const auto x0 = static_cast<float>(left / fw * 2 - 1);
  const auto x1 = static_cast<float>(right / fw * 2 - 1);
  const auto y0 = static_cast<float>(1 - top / fh * 2);
  const auto y1 = static_cast<float>(1 - bottom / fh * 2);
  // With a texture 300 high and a screen 180 high, v runs from 300 at the top row down to 120.
  const float v0 = static_cast<float>(texHeight_), v1 = static_cast<float>(texHeight_ - height_);
  const float u1 = static_cast<float>(width_);
  // Texture coordinates here are in texels; the shader divides by texSize.
  const float quad[16] = {x0, y0, 0, v0, x1, y0, u1, v0, x0, y1, 0, v1, x1, y1, u1, v1};
  if (whole) {
    glUseProgram(nearestProgram_);
  } else {
    glUseProgram(presentProgram_);
    // The size of the texture, not of the screen, because the texture may have grown past it.
    glUniform2f(presentTexSize_, static_cast<float>(texWidth_), static_cast<float>(texHeight_));
  }
  glBindVertexArray(quadVao_);
  glBindBuffer(GL_ARRAY_BUFFER, quadVbo_);
  glBufferSubData(GL_ARRAY_BUFFER, 0, sizeof quad, quad);
  glActiveTexture(GL_TEXTURE0);
  glBindTexture(GL_TEXTURE_2D, screenTexture_);
  // The corners come as top left, top right, bottom left, bottom right, the order in which a strip
  // makes two triangles of them.
  glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
  glBindVertexArray(0);
}

// Fills the window outside the given rectangle with the current clear colour, which the caller
// sets first.
void Renderer::clearAround(std::int64_t fbWidth, std::int64_t fbHeight, std::int64_t x0,
                           std::int64_t y0, std::int64_t x1, std::int64_t y1) {
  // Clamping x1 from x0 upwards, and y1 likewise, keeps the corners in order even when the
  // rectangle lies outside the window.
  x0 = std::clamp<std::int64_t>(x0, 0, fbWidth);
  x1 = std::clamp<std::int64_t>(x1, x0, fbWidth);
  y0 = std::clamp<std::int64_t>(y0, 0, fbHeight);
  y1 = std::clamp<std::int64_t>(y1, y0, fbHeight);
  // Bands in the window's rows, top first: above, below, left and right of the image.
  const std::int64_t bands[4][4] = {
      {0, 0, fbWidth, y0}, {0, y1, fbWidth, fbHeight}, {0, y0, x0, y1}, {x1, y0, fbWidth, y1}};
  glEnable(GL_SCISSOR_TEST);
  for (const auto& [bx0, by0, bx1, by1] : bands) {
    // An image as wide as the window has empty side bands; skipping them also keeps negative sizes
    // from glScissor.
    if (bx1 <= bx0 || by1 <= by0) continue;
    glScissor(static_cast<GLint>(bx0), static_cast<GLint>(fbHeight - by1),
              static_cast<GLsizei>(bx1 - bx0), static_cast<GLsizei>(by1 - by0));
    glClear(GL_COLOR_BUFFER_BIT);
  }
  glDisable(GL_SCISSOR_TEST);
}

}  // namespace qtree::engine::detail
