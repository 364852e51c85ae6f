#include <algorithm>
#include <cmath>
#include <initializer_list>

#include "engine/detail.hpp"
#include "engine/draw.hpp"

namespace qtree::engine {
namespace {

using detail::Target;

bool allFinite(std::initializer_list<double> values) {
  return std::all_of(values.begin(), values.end(), [](double v) { return std::isfinite(v); });
}

// The pixels whose centres c + 0.5 satisfy lo <= c + 0.5 < hi, as the
// half-open range [first, last). Values far off the target are pulled in
// first, so they convert to integers safely.
void coveredSpan(double lo, double hi, std::int64_t limit, std::int64_t& first,
                 std::int64_t& last) {
  const double bound = static_cast<double>(limit) + 1;
  first = static_cast<std::int64_t>(std::ceil(std::clamp(lo, -1.0, bound) - 0.5));
  last = static_cast<std::int64_t>(std::ceil(std::clamp(hi, -1.0, bound) - 0.5));
}

// The pixels whose centres lie in the box [x0, x1) x [y0, y1). Computed here
// rather than left to the rasteriser, whose choice for a centre exactly on
// an edge depends on which way up it sees the target.
Rect coveredPixels(const Target& t, double x0, double y0, double x1, double y1) {
  Rect r;
  coveredSpan(x0, x1, t.Width(), r.x0, r.x1);
  coveredSpan(y0, y1, t.Height(), r.y0, r.y1);
  return r;
}

Color faded(Color c, double part) {
  c.a = static_cast<std::uint8_t>(std::lround(c.a * std::clamp(part, 0.0, 1.0)));
  return c;
}

// A box in a frame's own coordinates: point (a, b) is o + a u + b v.
struct Box {
  double a0, b0, a1, b1;
  Box grown(double d) const { return {a0 - d, b0 - d, a1 + d, b1 + d}; }
  // Shrunk by d, but never past its centre line.
  Box shrunk(double d) const {
    const double ca = (a0 + a1) / 2, cb = (b0 + b1) / 2;
    return {std::min(a0 + d, ca), std::min(b0 + d, cb), std::max(a1 - d, ca), std::max(b1 - d, cb)};
  }
};

struct Frame {
  double ox = 0, oy = 0, ux = 1, uy = 0, vx = 0, vy = 1;
  void point(double a, double b, float* xy) const {
    xy[0] = static_cast<float>(ox + a * ux + b * vx);
    xy[1] = static_cast<float>(oy + a * uy + b * vy);
  }
};

void fill(Target& t, const Frame& f, const Box& box, Color c) {
  if (!(box.a0 < box.a1 && box.b0 < box.b1) || c.a == 0) return;
  float p[8];
  f.point(box.a0, box.b0, p);
  f.point(box.a1, box.b0, p + 2);
  f.point(box.a1, box.b1, p + 4);
  f.point(box.a0, box.b1, p + 6);
  const float first[6] = {p[0], p[1], p[2], p[3], p[4], p[5]};
  const float second[6] = {p[0], p[1], p[4], p[5], p[6], p[7]};
  t.AddSolidTriangle(first, c);
  t.AddSolidTriangle(second, c);
}

// The ring between an outer box and an inner one inside it, its colour
// going from `outer` at the outer edge to `inner` at the inner edge.
void ring(Target& t, const Frame& f, const Box& out, const Box& in, Color outer, Color inner) {
  float o[8], i[8];
  f.point(out.a0, out.b0, o);
  f.point(out.a1, out.b0, o + 2);
  f.point(out.a1, out.b1, o + 4);
  f.point(out.a0, out.b1, o + 6);
  f.point(in.a0, in.b0, i);
  f.point(in.a1, in.b0, i + 2);
  f.point(in.a1, in.b1, i + 4);
  f.point(in.a0, in.b1, i + 6);
  for (int k = 0; k < 4; ++k) {
    const int n = (k + 1) % 4;
    const float first[6] = {o[2 * k], o[2 * k + 1], o[2 * n], o[2 * n + 1], i[2 * n], i[2 * n + 1]};
    const float second[6] = {o[2 * k],     o[2 * k + 1], i[2 * n],
                             i[2 * n + 1], i[2 * k],     i[2 * k + 1]};
    const Color firstColors[3] = {outer, outer, inner};
    const Color secondColors[3] = {outer, inner, inner};
    t.AddShadedTriangle(first, firstColors);
    t.AddShadedTriangle(second, secondColors);
  }
}

// A box whose edges fade over one pixel centred on them. A box thinner than
// a pixel has no solid core; its peak alpha is the part of a pixel it fills.
void smoothBox(Target& t, const Frame& f, const Box& box, Color c) {
  const Color peak = faded(c, std::min(box.a1 - box.a0, 1.0) * std::min(box.b1 - box.b0, 1.0));
  const Box core = box.shrunk(0.5);
  ring(t, f, box.grown(0.5), core, faded(c, 0), peak);
  fill(t, f, core, peak);
}

}  // namespace

void StrokeLine(Image& dst, float x0, float y0, float x1, float y1, float width, Color color,
                bool antialias) {
  Target* t = Target::Of(dst);
  if (t == nullptr || !allFinite({x0, y0, x1, y1, width}) || !(width > 0)) return;
  const double dx = double{x1} - x0, dy = double{y1} - y0, half = double{width} / 2;
  const double length = std::hypot(dx, dy);
  if (!(length > 0) || !std::isfinite(length)) return;
  if (antialias) {
    const double ux = dx / length, uy = dy / length;
    smoothBox(*t, {x0, y0, ux, uy, -uy, ux}, {0, -half, length, half}, color);
    return;
  }
  if (dx == 0 || dy == 0) {
    t->AddSolidRect(coveredPixels(*t, std::min(x0, x1) - (dx == 0 ? half : 0),
                                  std::min(y0, y1) - (dy == 0 ? half : 0),
                                  std::max(x0, x1) + (dx == 0 ? half : 0),
                                  std::max(y0, y1) + (dy == 0 ? half : 0)),
                    color);
    return;
  }
  // A slanted band: the rasteriser's own rule decides its edge pixels.
  const double nx = -dy / length * half, ny = dx / length * half;
  fill(*t, {x0 + nx, y0 + ny, dx, dy, -2 * nx, -2 * ny}, {0, 0, 1, 1}, color);
}

void StrokeRect(Image& dst, float x, float y, float width, float height, float strokeWidth,
                Color color, bool antialias) {
  Target* t = Target::Of(dst);
  if (t == nullptr || !allFinite({x, y, width, height, strokeWidth}) || !(strokeWidth > 0)) return;
  // Corners in any order describe the same outline.
  double left = x, top = y, right = double{x} + width, bottom = double{y} + height;
  if (right < left) std::swap(left, right);
  if (bottom < top) std::swap(top, bottom);
  const double half = double{strokeWidth} / 2;
  const Box outer{left - half, top - half, right + half, bottom + half};
  const Box hole{left + half, top + half, right - half, bottom - half};
  const bool solid = !(hole.a0 < hole.a1 && hole.b0 < hole.b1);
  if (antialias) {
    const Frame f;
    if (solid) {
      smoothBox(*t, f, outer, color);
    } else if (strokeWidth >= 1) {
      ring(*t, f, outer.grown(0.5), outer.shrunk(0.5), faded(color, 0), color);
      ring(*t, f, outer.shrunk(0.5), hole.grown(0.5), color, color);
      ring(*t, f, hole.grown(0.5), hole.shrunk(0.5), color, faded(color, 0));
    } else {
      // Thinner than a pixel: no solid core, the peak on the outline itself.
      const Color peak = faded(color, strokeWidth);
      const Box outline{left, top, right, bottom};
      ring(*t, f, outer.grown(0.5), outline, faded(color, 0), peak);
      ring(*t, f, outline, hole.shrunk(0.5), peak, faded(color, 0));
    }
    return;
  }
  const Rect o = coveredPixels(*t, outer.a0, outer.b0, outer.a1, outer.b1);
  const Rect h = coveredPixels(*t, hole.a0, hole.b0, hole.a1, hole.b1);
  if (solid || h.Empty()) {
    t->AddSolidRect(o, color);
    return;
  }
  t->AddSolidRect({o.x0, o.y0, o.x1, h.y0}, color);  // top, corners included
  t->AddSolidRect({o.x0, h.y1, o.x1, o.y1}, color);  // bottom, corners included
  t->AddSolidRect({o.x0, h.y0, h.x0, h.y1}, color);  // left
  t->AddSolidRect({h.x1, h.y0, o.x1, h.y1}, color);  // right
}

}  // namespace qtree::engine
