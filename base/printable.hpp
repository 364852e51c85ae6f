// Pieces of input as the program's messages show them (configuration errors, floor file
// diagnostics): one line, of bounded length, whatever the input holds.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace qtree::base {

// Length of the well-formed UTF-8 character that starts at p, of which `available` bytes are
// there, or 0 when no well-formed character starts there (overlong forms, surrogates and values
// beyond U+10FFFF are not).
std::size_t CharacterLength(const unsigned char* p, std::size_t available);

// The code point of the well-formed character of `length` bytes at p.
char32_t CodePoint(const unsigned char* p, std::size_t length);

// Whether a terminal could take the code point for something other than a visible character:
// C0 and C1 controls, DEL, the line and paragraph separators and the bidirectional controls
// (U+0085 ends a line, U+009B starts a terminal command, the others break or reorder a line).
bool IsInvisible(char32_t c);

// `text` with everything a terminal would not show as a visible character escaped: bytes that
// are not part of well-formed UTF-8 and control bytes (DEL included) as \xNN, C1 controls, the
// line and paragraph separators and the bidirectional controls as \uNNNN (see IsInvisible).
std::string printable(std::string_view text);

// `text` whole when it has at most `limit` bytes, else its first and last bytes around "...",
// cut on character boundaries, at most `limit` + 3 bytes in all.
std::string shortened(std::string_view text, std::size_t limit = 48);

// The first and the last bytes that shortened(text, limit) keeps of a text longer than `limit`,
// for a caller that shows each end in its own way; a shorter text is all head.
struct Ends {
  std::string_view head;
  std::string_view tail;
};
Ends ends(std::string_view text, std::size_t limit = 48);

}  // namespace qtree::base
