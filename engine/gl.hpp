// OpenGL for the engine's renderer: OpenGL 3.3 core through libepoxy on the
// desktop, WebGL 2 (OpenGL ES 3.0) in the browser. Shaders are written once,
// without a version line; kShaderPrelude is put before each.
#pragma once

#ifdef __EMSCRIPTEN__
#include <GLES3/gl3.h>
#else
#include <epoxy/gl.h>
#endif

namespace qtree::engine::detail {

#ifdef __EMSCRIPTEN__
// ES has no default precision for floats in fragment shaders; samplers default
// to low precision, which may not hold a texel's 8 bits exactly.
inline constexpr const char* kShaderPrelude =
    "#version 300 es\nprecision highp float;\nprecision highp sampler2D;\n";
#else
inline constexpr const char* kShaderPrelude = "#version 330 core\n";
#endif

// Whether the context holds what the renderer needs; WebGL 2 always does.
inline bool GlVersionEnough() {
#ifdef __EMSCRIPTEN__
  return true;
#else
  return epoxy_gl_version() >= 33;
#endif
}

}  // namespace qtree::engine::detail
