// Text: a short line of text built in place, for what the game prints on the
// screen every frame or tick without allocating. What does not fit its 128
// characters is left off: room for a line of four 64-bit figures and their
// words.
//
//   Text t;
//   t.Put("(").Put(x).Put(",").Put(y).Put(")");
//   engine::DebugPrintAt(screen, t.View(), 0, 0);
#pragma once

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace qtree::game {

class Text {
 public:
  Text& Put(std::string_view s) {
    for (char c : s) {
      if (length_ < sizeof buffer_) buffer_[length_++] = c;
    }
    return *this;
  }
  // The decimal text of `value`, with a leading "-" when negative.
  Text& Put(std::int64_t value) {
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    return Put(std::string_view(digits, static_cast<std::size_t>(end - digits)));
  }
  std::string_view View() const { return {buffer_, length_}; }
  std::int64_t Length() const { return static_cast<std::int64_t>(length_); }

 private:
  char buffer_[128] = {};
  std::size_t length_ = 0;
};

}  // namespace qtree::game
