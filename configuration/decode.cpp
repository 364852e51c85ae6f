#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "configuration/configuration.hpp"

namespace qtree::configuration {

namespace {

using Json = nlohmann::json;

// The ten fields a configuration file may set, with where each one lives.
using FieldTarget = std::variant<bool Configuration::*, std::int64_t Configuration::*,
                                 std::string Configuration::*>;

struct FieldSpec {
  std::string_view name;
  std::string_view lowerName;
  FieldTarget target;
};

const std::array<FieldSpec, 10> fields{{
    {"DebugMode", "debugmode", &Configuration::DebugMode},
    {"NumTileX", "numtilex", &Configuration::NumTileX},
    {"NumTileY", "numtiley", &Configuration::NumTileY},
    {"TileSize", "tilesize", &Configuration::TileSize},
    {"NumCharacterAnimImages", "numcharacteranimimages", &Configuration::NumCharacterAnimImages},
    {"NumFramePerCharacterAnimImage", "numframepercharacteranimimage",
     &Configuration::NumFramePerCharacterAnimImage},
    {"NumTileForDebug", "numtilefordebug", &Configuration::NumTileForDebug},
    {"CameraMode", "cameramode", &Configuration::CameraMode},
    {"FloorKind", "floorkind", &Configuration::FloorKind},
    {"FloorFile", "floorfile", &Configuration::FloorFile},
}};

constexpr int noField = -1;

// Folds a UTF-8 key for the case-blind comparison. The field names are
// ASCII, so only code points whose simple case folding is an ASCII letter can
// take part in a match: the ASCII letters themselves, U+017F LATIN SMALL
// LETTER LONG S (folds to s) and U+212A KELVIN SIGN (folds to k). Any other
// non-ASCII code point rules the key out, which the empty result signals.
std::string foldKey(std::string_view key) {
  std::string folded;
  folded.reserve(key.size());
  for (std::size_t i = 0; i < key.size();) {
    const auto byte = static_cast<unsigned char>(key[i]);
    if (byte < 0x80) {
      folded.push_back(byte >= 'A' && byte <= 'Z' ? static_cast<char>(byte - 'A' + 'a')
                                                  : static_cast<char>(byte));
      ++i;
    } else if (key.substr(i, 2) == "\xC5\xBF") {
      folded.push_back('s');
      i += 2;
    } else if (key.substr(i, 3) == "\xE2\x84\xAA") {
      folded.push_back('k');
      i += 3;
    } else {
      return {};
    }
  }
  return folded;
}

int matchField(std::string_view key) {
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (fields[i].name == key) return static_cast<int>(i);
  }
  const std::string folded = foldKey(key);
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (fields[i].lowerName == folded) return static_cast<int>(i);
  }
  return noField;
}

enum class Kind { Null, Boolean, Integer, Unsigned, Float, String, Object, Array };

// One JSON value as far as decoding a field needs it: nested values of an
// object or array are not kept.
struct Value {
  Kind kind = Kind::Null;
  bool boolean = false;
  std::int64_t integer = 0;
  std::uint64_t unsignedInteger = 0;
  std::string text{};  // the string, or a float number as written
};

struct Member {
  int field = noField;
  std::string key;
  Value value;
};

// Collects the members of the top-level object that name a field, in file
// order. Nothing is applied here, so a syntax error found later in the text
// leaves the target untouched.
class Collector final : public nlohmann::json_sax<Json> {
 public:
  std::vector<Member> members;
  Value top;  // the top-level value; for an object or array only its kind

  std::size_t errorPosition = 0;
  std::string errorToken;
  int errorId = 0;
  std::string errorMessage;

  bool null() override { return value(Value{}); }
  bool boolean(bool b) override { return value(Value{.kind = Kind::Boolean, .boolean = b}); }
  bool number_integer(number_integer_t n) override {
    return value(Value{.kind = Kind::Integer, .integer = n});
  }
  bool number_unsigned(number_unsigned_t n) override {
    return value(Value{.kind = Kind::Unsigned, .unsignedInteger = n});
  }
  bool number_float(number_float_t, const string_t& written) override {
    return value(Value{.kind = Kind::Float, .text = written});
  }
  bool string(string_t& s) override { return value(Value{.kind = Kind::String, .text = s}); }
  bool binary(binary_t&) override { return true; }  // only binary formats produce these
  bool start_object(std::size_t) override {
    value(Value{.kind = Kind::Object});
    ++depth;
    return true;
  }
  bool end_object() override {
    --depth;
    return true;
  }
  bool start_array(std::size_t) override {
    value(Value{.kind = Kind::Array});
    ++depth;
    return true;
  }
  bool end_array() override {
    --depth;
    return true;
  }
  bool key(string_t& k) override {
    if (depth == 1 && top.kind == Kind::Object) {
      pendingField = matchField(k);
      if (pendingField != noField) pendingKey = k;
    }
    return true;
  }
  bool parse_error(std::size_t position, const std::string& lastToken,
                   const nlohmann::detail::exception& error) override {
    errorPosition = position;
    errorToken = lastToken;
    errorId = error.id;
    errorMessage = error.what();
    return false;
  }

 private:
  bool value(Value v) {
    if (depth == 0) {
      top = std::move(v);
    } else if (depth == 1 && top.kind == Kind::Object && pendingField != noField) {
      members.push_back(Member{pendingField, std::move(pendingKey), std::move(v)});
      pendingField = noField;
    }
    return true;
  }

  std::size_t depth = 0;
  int pendingField = noField;
  std::string pendingKey;
};

// Copies `text`, writing bytes that are not part of well-formed UTF-8 as
// \xNN so that an error message stays printable.
std::string printable(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    std::size_t length = lead < 0x80                    ? 1
                         : lead >= 0xC2 && lead <= 0xDF ? 2
                         : lead >= 0xE0 && lead <= 0xEF ? 3
                         : lead >= 0xF0 && lead <= 0xF4 ? 4
                                                        : 0;
    if (length > 1) {
      if (i + length > text.size()) {
        length = 0;
      } else {
        // Second-byte ranges exclude overlong forms, surrogates and values
        // beyond U+10FFFF.
        const auto second = static_cast<unsigned char>(text[i + 1]);
        unsigned char low = 0x80, high = 0xBF;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
        if (second < low || second > high) length = 0;
        for (std::size_t k = 2; length != 0 && k < length; ++k) {
          const auto next = static_cast<unsigned char>(text[i + k]);
          if (next < 0x80 || next > 0xBF) length = 0;
        }
      }
    }
    if (length == 0) {
      static constexpr char hex[] = "0123456789ABCDEF";
      out += "\\x";
      out.push_back(hex[lead >> 4]);
      out.push_back(hex[lead & 0xF]);
      ++i;
    } else {
      out.append(text.substr(i, length));
      i += length;
    }
  }
  return out;
}

// Line and column (both from 1) of the byte at `offset`.
std::string where(std::string_view text, std::size_t offset) {
  std::size_t line = 1, column = 1;
  for (std::size_t i = 0; i < offset && i < text.size(); ++i) {
    if (text[i] == '\n') {
      ++line;
      column = 1;
    } else {
      ++column;
    }
  }
  return "line " + std::to_string(line) + ", column " + std::to_string(column);
}

std::string syntaxError(std::string_view text, const Collector& collector) {
  if (collector.errorId == 406) {
    // The library refuses numbers beyond the double range; RFC 8259 lets a
    // reader limit the range of numbers it accepts.
    const std::size_t start = collector.errorPosition >= collector.errorToken.size()
                                  ? collector.errorPosition - collector.errorToken.size()
                                  : 0;
    return "parse error at " + where(text, start) + ": number " + printable(collector.errorToken) +
           " is out of range (beyond the largest double)";
  }
  // Drop the library's "[json.exception.parse_error.101] " tag; the rest
  // already says where, what was found and what was expected.
  std::string_view message = collector.errorMessage;
  if (message.starts_with("[json.exception.")) {
    const auto end = message.find("] ");
    if (end != std::string_view::npos) message.remove_prefix(end + 2);
  }
  return printable(message);
}

std::string jsonQuoted(std::string_view s) {
  constexpr std::size_t limit = 60;
  std::string dumped = Json(std::string(s)).dump(-1, ' ', false, Json::error_handler_t::replace);
  if (dumped.size() > limit) {
    // Cut on a code point boundary and mark the cut.
    std::size_t cut = limit;
    while (cut > 0 && (static_cast<unsigned char>(dumped[cut]) & 0xC0) == 0x80) --cut;
    dumped = dumped.substr(0, cut) + "...\"";
  }
  return dumped;
}

std::string describe(const Value& v) {
  switch (v.kind) {
    case Kind::Null:
      return "null";
    case Kind::Boolean:
      return v.boolean ? "true" : "false";
    case Kind::Integer:
      return "the number " + std::to_string(v.integer);
    case Kind::Unsigned:
      return "the number " + std::to_string(v.unsignedInteger);
    case Kind::Float:
      return "the number " + v.text;
    case Kind::String:
      return "the string " + jsonQuoted(v.text);
    case Kind::Object:
      return "an object";
    case Kind::Array:
      return "an array";
  }
  return "a value";
}

std::string fieldProblem(const Member& m, std::string_view expected) {
  const std::string_view name = fields[static_cast<std::size_t>(m.field)].name;
  std::string message = "field ";
  message += name;
  if (m.key != name) message += " (key " + jsonQuoted(m.key) + ")";
  message += ": found " + describe(m.value) + ", expected ";
  message += expected;
  return message;
}

// Sets the member's field, or describes why its value does not fit.
std::optional<std::string> apply(const Member& m, Configuration& into) {
  const FieldTarget& target = fields[static_cast<std::size_t>(m.field)].target;
  if (m.value.kind == Kind::Null) return std::nullopt;
  if (const auto* flag = std::get_if<bool Configuration::*>(&target)) {
    if (m.value.kind != Kind::Boolean) return fieldProblem(m, "true or false");
    into.*(*flag) = m.value.boolean;
  } else if (const auto* text = std::get_if<std::string Configuration::*>(&target)) {
    if (m.value.kind != Kind::String) return fieldProblem(m, "a string");
    into.*(*text) = m.value.text;
  } else {
    const auto integer = std::get<std::int64_t Configuration::*>(target);
    constexpr auto maxInt = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    static const std::string inRange = "an integer from " +
                                       std::to_string(std::numeric_limits<std::int64_t>::min()) +
                                       " to " + std::to_string(maxInt);
    switch (m.value.kind) {
      case Kind::Integer:
        into.*integer = m.value.integer;
        break;
      case Kind::Unsigned:
        if (m.value.unsignedInteger > maxInt) return fieldProblem(m, inRange);
        into.*integer = static_cast<std::int64_t>(m.value.unsignedInteger);
        break;
      case Kind::Float:
        // The library hands over integers beyond 64 bits as floats too; the
        // way the number is written tells the two problems apart.
        if (m.value.text.find_first_of(".eE") != std::string::npos) {
          return fieldProblem(m, "an integer written without fraction or exponent");
        }
        return fieldProblem(m, inRange);
      default:
        return fieldProblem(m, "an integer");
    }
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> Decode(std::string_view text, Configuration& into) {
  // The library skips a byte-order mark silently, but a JSON text has none.
  if (text.starts_with("\xEF\xBB\xBF")) {
    return "parse error at line 1, column 1: syntax error - unexpected byte-order mark "
           "(bytes EF BB BF); expected '[', '{', or a literal";
  }

  Collector collector;
  const bool parsed = Json::sax_parse(text, &collector, Json::input_format_t::json, true, false);

  // The library takes a NUL byte for the end of the input, so whatever
  // follows one would go unchecked. JSON allows no raw NUL anywhere, so
  // the first one is an error unless the parser already failed before it.
  const std::size_t nul = text.find('\0');
  if (nul != std::string_view::npos && (parsed || collector.errorPosition > nul)) {
    return "parse error at " + where(text, nul) +
           ": syntax error - unexpected NUL byte (U+0000), which JSON allows nowhere";
  }
  if (!parsed) return syntaxError(text, collector);

  if (collector.top.kind == Kind::Null) return std::nullopt;
  if (collector.top.kind != Kind::Object) {
    return "found " + describe(collector.top) + " as the whole configuration, expected an object";
  }

  // Every member is applied in file order, so the last one naming a field
  // wins; the first value that does not fit is reported once all are seen.
  std::optional<std::string> firstProblem;
  for (const Member& m : collector.members) {
    auto problem = apply(m, into);
    if (problem && !firstProblem) firstProblem = std::move(problem);
  }
  return firstProblem;
}

}  // namespace qtree::configuration
