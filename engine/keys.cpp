/*
 * Pairs the engine's Key values with GLFW codes in two constant tables, one for the keyboard and
 * one for the mouse, and lends them out as read-only spans. Nothing here asks GLFW for a key's
 * state.
 */
#include "engine/keys.hpp"

#include <GLFW/glfw3.h>

namespace qtree::engine::detail {
namespace {

// A Key with two physical keys takes two rows, so a search by Key must not stop at the first
// match: Digit1 has a main-block row and a keypad row. No code appears twice. The index is not the
// Key's value: row 24 is the keypad's Digit0, while Key 24 is Delete.
constexpr GlfwKey kKeys[] = {
    {Key::ArrowRight, GLFW_KEY_RIGHT},
    {Key::ArrowLeft, GLFW_KEY_LEFT},
    {Key::ArrowUp, GLFW_KEY_UP},
    {Key::ArrowDown, GLFW_KEY_DOWN},
    {Key::D, GLFW_KEY_D},
    {Key::T, GLFW_KEY_T},
    {Key::H, GLFW_KEY_H},
    {Key::E, GLFW_KEY_E},
    {Key::R, GLFW_KEY_R},
    {Key::S, GLFW_KEY_S},
    {Key::Y, GLFW_KEY_Y},
    {Key::Z, GLFW_KEY_Z},
    {Key::F, GLFW_KEY_F},
    {Key::G, GLFW_KEY_G},
    {Key::Digit0, GLFW_KEY_0},
    {Key::Digit1, GLFW_KEY_1},
    {Key::Digit2, GLFW_KEY_2},
    {Key::Digit3, GLFW_KEY_3},
    {Key::Digit4, GLFW_KEY_4},
    {Key::Digit5, GLFW_KEY_5},
    {Key::Digit6, GLFW_KEY_6},
    {Key::Digit7, GLFW_KEY_7},
    {Key::Digit8, GLFW_KEY_8},
    {Key::Digit9, GLFW_KEY_9},
    {Key::Digit0, GLFW_KEY_KP_0},
    {Key::Digit1, GLFW_KEY_KP_1},
    {Key::Digit2, GLFW_KEY_KP_2},
    {Key::Digit3, GLFW_KEY_KP_3},
    {Key::Digit4, GLFW_KEY_KP_4},
    {Key::Digit5, GLFW_KEY_KP_5},
    {Key::Digit6, GLFW_KEY_KP_6},
    {Key::Digit7, GLFW_KEY_KP_7},
    {Key::Digit8, GLFW_KEY_KP_8},
    {Key::Digit9, GLFW_KEY_KP_9},
    {Key::Delete, GLFW_KEY_DELETE},
    {Key::Backspace, GLFW_KEY_BACKSPACE},
    // GLFW names a key by its place on a US keyboard: '=' is the key of '+' there, typed with
    // Shift, which zooming should not need.
    {Key::Plus, GLFW_KEY_EQUAL},
    {Key::Plus, GLFW_KEY_KP_ADD},
    {Key::Minus, GLFW_KEY_MINUS},
    {Key::Minus, GLFW_KEY_KP_SUBTRACT},
    {Key::Space, GLFW_KEY_SPACE},
    {Key::Home, GLFW_KEY_HOME},
    {Key::Shift, GLFW_KEY_LEFT_SHIFT},
    {Key::Shift, GLFW_KEY_RIGHT_SHIFT},
    {Key::Control, GLFW_KEY_LEFT_CONTROL},
    {Key::Control, GLFW_KEY_RIGHT_CONTROL},
};
// The mouse's buttons, read as keys.
constexpr GlfwKey kButtons[] = {
    {Key::MouseLeft, GLFW_MOUSE_BUTTON_LEFT},
    {Key::MouseRight, GLFW_MOUSE_BUTTON_RIGHT},
    {Key::MouseMiddle, GLFW_MOUSE_BUTTON_MIDDLE},
};

}  // namespace

// The span views a static array, so it stays valid until the program ends.
std::span<const GlfwKey> KeyTable() { return kKeys; }

// Kept apart from KeyTable because GLFW numbers buttons separately and reads them with
// glfwGetMouseButton, not glfwGetKey.
std::span<const GlfwKey> ButtonTable() { return kButtons; }

}  // namespace qtree::engine::detail
