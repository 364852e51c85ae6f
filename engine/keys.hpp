// Which of the window system's keys and mouse buttons press each Key; not for game code.
#pragma once

#include <span>

#include "engine/input.hpp"

namespace qtree::engine::detail {

// A Key and a GLFW key (or mouse button) that presses it; a Key may have several.
struct GlfwKey {
  Key key;
  int glfwCode;
};

// The keyboard's keys.
std::span<const GlfwKey> KeyTable();
// The mouse's buttons, read as keys.
std::span<const GlfwKey> ButtonTable();

}  // namespace qtree::engine::detail
