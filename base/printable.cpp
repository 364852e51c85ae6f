/*
 * Makes arbitrary bytes fit for a one-line message by escaping and by shortening. printable steps
 * through its input: CharacterLength validates, CodePoint decodes what passed, and IsInvisible
 * decides what is escaped. shortened joins the two pieces that ends cuts, and those cuts look only
 * for continuation bytes, without validating the text.
 */
#include "base/printable.hpp"

#include <cstddef>
#include <string>
#include <string_view>

namespace qtree::base {

std::size_t CharacterLength(const unsigned char* p, std::size_t available) {
  const unsigned char lead = p[0];
  const std::size_t length = lead < 0x80                    ? 1
                             : lead >= 0xC2 && lead <= 0xDF ? 2
                             : lead >= 0xE0 && lead <= 0xEF ? 3
                             : lead >= 0xF0 && lead <= 0xF4 ? 4
                                                            : 0;
  if (length <= 1) return length;
  if (available < length) return 0;
  // Second-byte ranges exclude overlong forms, surrogates and values beyond U+10FFFF.
  unsigned char low = 0x80, high = 0xBF;
  if (lead == 0xE0) low = 0xA0;
  if (lead == 0xED) high = 0x9F;
  if (lead == 0xF0) low = 0x90;
  if (lead == 0xF4) high = 0x8F;
  if (p[1] < low || p[1] > high) return 0;
  for (std::size_t k = 2; k < length; ++k) {
    if ((p[k] & 0xC0) != 0x80) return 0;
  }
  return length;
}

char32_t CodePoint(const unsigned char* p, std::size_t length) {
  // Indexed by length, which must be at most 4. For C3 A9 the lead gives 3, shifted to 0xC0, and
  // the second byte adds 0x29: U+00E9.
  static constexpr unsigned char kLeadBits[] = {0, 0x7F, 0x1F, 0x0F, 0x07};
  char32_t c = p[0] & kLeadBits[length];
  for (std::size_t k = 1; k < length; ++k) c = (c << 6) | (p[k] & 0x3F);
  return c;
}

bool IsInvisible(char32_t c) {
  return c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x061C || c == 0x200E || c == 0x200F ||
         (c >= 0x2028 && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

std::string printable(std::string_view text) {
  static constexpr char hex[] = "0123456789ABCDEF";
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  std::string out;
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t length = CharacterLength(bytes + i, text.size() - i);
    const char32_t code = length == 0 ? bytes[i] : CodePoint(bytes + i, length);
    // An invalid byte is escaped alone and the scan resumes at the next byte, so a broken sequence
    // cannot swallow valid text after it.
    if (length <= 1 && (length == 0 || IsInvisible(code))) {
      out += "\\x";
      out.push_back(hex[bytes[i] >> 4]);
      out.push_back(hex[bytes[i] & 0xF]);
      ++i;
    } else if (IsInvisible(code)) {
      out += "\\u";
      // Four hex digits suffice, as IsInvisible accepts nothing above U+2069.
      for (int shift = 12; shift >= 0; shift -= 4) out.push_back(hex[(code >> shift) & 0xF]);
      i += length;
    } else {
      out.append(text.substr(i, length));
      i += length;
    }
  }
  return out;
}

Ends ends(std::string_view text, std::size_t limit) {
  if (text.size() <= limit) return {text, {}};
  const auto continuation = [&text](std::size_t i) {
    return (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80;
  };
  // With limit 48 the head gets up to 16 bytes and the tail up to 32. Moving the head's cut back
  // and the tail's forward can only shorten them, so the limit holds.
  std::size_t head = limit / 3;
  while (head > 0 && continuation(head)) --head;
  std::size_t tail = text.size() - (limit - limit / 3);
  while (tail < text.size() && continuation(tail)) ++tail;
  return {text.substr(0, head), text.substr(tail)};
}

std::string shortened(std::string_view text, std::size_t limit) {
  if (text.size() <= limit) return std::string(text);
  const auto [head, tail] = ends(text, limit);
  return std::string(head) + "..." + std::string(tail);
}

}  // namespace qtree::base
