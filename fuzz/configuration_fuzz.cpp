// Configuration texts: decoding and validation never crash, and every message they give is one
// printable line of bounded length.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "configuration/configuration.hpp"

namespace {

void checkMessage(const std::string& message) {
  if (message.empty() || message.size() > 5000) __builtin_trap();
  for (const char c : message) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) __builtin_trap();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace qtree::configuration;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  Configuration decoded;
  if (const auto problem = Decode(text, decoded)) {
    checkMessage(*problem);
    return 0;
  }
  Global = decoded;
  setComputedFields();
  if (const auto problem = Validate(Global)) checkMessage(*problem);
  Global = {};
  return 0;
}
