// Pieces of input as the configuration's error messages show them: one line, of bounded length,
// whatever the input holds.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace qtree::configuration {

// `text` with everything a terminal would not show as a visible character escaped: bytes that
// are not part of well-formed UTF-8 and control bytes (DEL included) as \xNN, C1 controls, the
// line and paragraph separators and the bidirectional controls as \uNNNN.
std::string printable(std::string_view text);

// `text` whole when it has at most `limit` bytes, else its first and last bytes around "...",
// cut on character boundaries, at most `limit` + 3 bytes in all.
std::string shortened(std::string_view text, std::size_t limit = 48);

}  // namespace qtree::configuration
