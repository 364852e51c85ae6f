/*
 * Prepares arbitrary bytes for display in a message. printable walks the text one UTF-8 character
 * at a time, copies what is visible and escapes the rest, while shortened cuts the middle out of a
 * long text, with its cuts between characters. Neither calls the other; escapes lengthen a text,
 * so the limit of shortened counts bytes as they are passed in.
 */
#include "configuration/printable.hpp"

#include <cstddef>
#include <string>
#include <string_view>

namespace qtree::configuration {
namespace {

// Length of the well-formed UTF-8 character that starts text[i], or 0 when none does.
std::size_t characterLength(std::string_view text, std::size_t i) {
  const auto lead = static_cast<unsigned char>(text[i]);
  // C0 and C1 could start only overlong forms, and F5 upwards only values beyond U+10FFFF, so none
  // of them counts as a lead byte.
  std::size_t length = lead < 0x80                    ? 1
                       : lead >= 0xC2 && lead <= 0xDF ? 2
                       : lead >= 0xE0 && lead <= 0xEF ? 3
                       : lead >= 0xF0 && lead <= 0xF4 ? 4
                                                      : 0;
  if (length > 1) {
    if (i + length > text.size()) return 0;
    // Second-byte ranges exclude overlong forms, surrogates and values beyond U+10FFFF.
    const auto second = static_cast<unsigned char>(text[i + 1]);
    unsigned char low = 0x80, high = 0xBF;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
    if (second < low || second > high) return 0;
    for (std::size_t k = 2; k < length; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      if (next < 0x80 || next > 0xBF) return 0;
    }
  }
  return length;
}

// Whether a terminal could take the code point for something other than a visible character:
// C0 and C1 controls, DEL, the line and paragraph separators and the bidirectional controls.
bool invisible(char32_t c) {
  return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029 ||
         (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

}  // namespace

std::string printable(std::string_view text) {
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string out;
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t length = characterLength(text, i);
    const auto lead = static_cast<unsigned char>(text[i]);
    // Stays the lead byte for four-byte characters. The code points that invisible names are all
    // below U+10000, so those characters are copied unchanged.
    char32_t code = lead;
    if (length == 2) code = (lead & 0x1Fu) << 6 | (static_cast<unsigned char>(text[i + 1]) & 0x3Fu);
    if (length == 3) {
      code = (lead & 0x0Fu) << 12 | (static_cast<unsigned char>(text[i + 1]) & 0x3Fu) << 6 |
             (static_cast<unsigned char>(text[i + 2]) & 0x3Fu);
    }
    if (length == 0 || (length == 1 && invisible(code))) {
      out += "\\x";
      out.push_back(hex[lead >> 4]);
      out.push_back(hex[lead & 0xF]);
      ++i;
    } else if (length > 1 && length < 4 && invisible(code)) {
      out += "\\u";
      for (int shift = 12; shift >= 0; shift -= 4) out.push_back(hex[(code >> shift) & 0xF]);
      i += length;
    } else {
      out.append(text.substr(i, length));
      i += length;
    }
  }
  return out;
}

std::string shortened(std::string_view text, std::size_t limit) {
  if (text.size() <= limit) return std::string(text);
  const auto continuation = [&text](std::size_t i) {
    return (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80;
  };
  // For 300 bytes and a limit of 48, head is 16 and tail starts at 300 - 32 = 268. Head moves back
  // and tail forward off continuation bytes, so at most limit bytes remain, plus the dots.
  std::size_t head = limit / 3;
  while (head > 0 && continuation(head)) --head;
  std::size_t tail = text.size() - (limit - limit / 3);
  while (tail < text.size() && continuation(tail)) ++tail;
  return std::string(text.substr(0, head)) + "..." + std::string(text.substr(tail));
}

}  // namespace qtree::configuration
