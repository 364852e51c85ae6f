#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <limits>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "base/printable.hpp"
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
  std::string text{};         // the string, or a float number as written
  bool beyondDouble = false;  // a float number too large for a double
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
  // Numbers too large for a double, which the parser is handed as a 0 in their place: their
  // ordinals among the text's numbers (ascending) and their text as written.
  explicit Collector(const std::vector<std::pair<std::size_t, std::string>>& beyondDouble)
      : beyondDouble_(beyondDouble) {}

  std::vector<Member> members;
  Value top;  // the top-level value; for an object or array only its kind

  std::size_t errorPosition = 0;
  std::string errorToken;
  int errorId = 0;
  std::string errorMessage;

  bool null() override { return value(Value{}); }
  bool boolean(bool b) override { return value(Value{.kind = Kind::Boolean, .boolean = b}); }
  bool number_integer(number_integer_t n) override {
    return number(Value{.kind = Kind::Integer, .integer = n});
  }
  bool number_unsigned(number_unsigned_t n) override {
    return number(Value{.kind = Kind::Unsigned, .unsignedInteger = n});
  }
  bool number_float(number_float_t, const string_t& written) override {
    return number(Value{.kind = Kind::Float, .text = written});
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
  // Numbers reach the parser in text order, so the n-th one is the text's n-th number.
  bool number(Value v) {
    const std::size_t ordinal = numbers_++;
    if (nextBeyond_ < beyondDouble_.size() && beyondDouble_[nextBeyond_].first == ordinal) {
      v = Value{
          .kind = Kind::Float, .text = beyondDouble_[nextBeyond_].second, .beyondDouble = true};
      ++nextBeyond_;
    }
    return value(std::move(v));
  }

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
  const std::vector<std::pair<std::size_t, std::string>>& beyondDouble_;
  std::size_t nextBeyond_ = 0;
  std::size_t numbers_ = 0;
};

// Length of the JSON number that starts at text[at], or 0 when none does (the parser then
// reports a syntax error there).
std::size_t numberLength(std::string_view text, std::size_t at) {
  const auto digit = [&text](std::size_t i) {
    return i < text.size() && text[i] >= '0' && text[i] <= '9';
  };
  std::size_t i = at;
  if (i < text.size() && text[i] == '-') ++i;
  if (!digit(i)) return 0;
  if (text[i] == '0') {
    ++i;
  } else {
    while (digit(i)) ++i;
  }
  if (i < text.size() && text[i] == '.') {
    if (!digit(i + 1)) return 0;
    for (++i; digit(i);) ++i;
  }
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    std::size_t k = i + 1;
    if (k < text.size() && (text[k] == '+' || text[k] == '-')) ++k;
    if (!digit(k)) return 0;
    for (i = k; digit(i);) ++i;
  }
  return i - at;
}

// The text as the parser takes it, read a piece at a time so that memory stays bounded by the
// longest token rather than the file, and a problem is found as soon as its bytes are read.
//
// The library refuses numbers beyond the range of a double as a syntax error, which would end
// the parse at the first one: a key nobody reads could not hold one, and a problem earlier in
// the text would go unreported. So each such number is replaced, before the parser sees it, by a
// 0 padded with blanks to the same length (every later position stays where it was), and listed
// with its ordinal among the text's numbers and as written. Only the part of the text that the
// parser takes in the same way matters: the scan stops where the parser would stop with an error.
//
// The input also notes the first NUL byte the parser is handed, and where it stands.
class Input {
 public:
  explicit Input(const ReadSome& read) : read_(read) {}
  Input(const Input&) = delete;
  Input& operator=(const Input&) = delete;

  // What the parser reads through: the input's bytes, one at a time.
  class Iterator {
   public:
    using iterator_category = std::input_iterator_tag;
    using value_type = char;
    using difference_type = std::ptrdiff_t;
    using pointer = const char*;
    using reference = char;

    explicit Iterator(Input* input = nullptr) : input_(input) {}
    char operator*() const { return input_->buffer_[input_->next_]; }
    Iterator& operator++() {
      input_->handOut();
      return *this;
    }
    Iterator operator++(int) {
      Iterator before = *this;
      ++*this;
      return before;
    }
    bool operator==(const Iterator& other) const { return atEnd() == other.atEnd(); }
    bool operator!=(const Iterator& other) const { return !(*this == other); }

   private:
    bool atEnd() const { return input_ == nullptr || !input_->ready(); }
    Input* input_;
  };

  // Whether the text begins with `prefix`, as read, before anything is handed out. Reads no
  // further than the first byte that differs.
  bool StartsWith(std::string_view prefix) {
    while (buffer_.size() < prefix.size() && prefix.starts_with(buffer_) && readMore()) {
    }
    return std::string_view(buffer_).starts_with(prefix);
  }

  // Numbers beyond a double met so far: their ordinals (ascending) and their text as written.
  const std::vector<std::pair<std::size_t, std::string>>& BeyondDouble() const {
    return beyondDouble_;
  }

  // The offset of the first NUL byte handed out, with its line and column, if there was one.
  std::optional<std::size_t> FirstNul() const { return firstNul_; }
  const std::string& FirstNulWhere() const { return firstNulWhere_; }

  // Line and column (both from 1) of the byte at `offset`, one of the last line's or the line's
  // before it.
  std::string Where(std::size_t offset) const {
    std::size_t line = lines_ + 1, lineStart = lineStart_;
    if (offset < lineStart_ && lines_ > 0) {
      line = lines_;
      lineStart = previousLineStart_;
    }
    const std::size_t column = offset >= lineStart ? offset - lineStart + 1 : 1;
    return "line " + std::to_string(line) + ", column " + std::to_string(column);
  }

 private:
  static constexpr std::size_t kPiece = 1 << 16;

  // Appends what the source gives next; false at the end of the text.
  bool readMore() {
    if (ended_) return false;
    // What was handed out is dropped once there is a piece of it.
    if (next_ >= kPiece) {
      buffer_.erase(0, next_);
      scanned_ -= next_;
      bufferStart_ += next_;
      next_ = 0;
    }
    const std::size_t had = buffer_.size();
    buffer_.resize(had + kPiece);
    const std::size_t got = read_(buffer_.data() + had, kPiece);
    buffer_.resize(had + got);
    ended_ = got == 0;
    return got > 0;
  }

  // Whether a byte is ready to hand out, scanning more of the text when needed.
  bool ready() {
    while (next_ == scanned_) {
      if (scanned_ == buffer_.size() && !readMore()) return false;
      scan();
    }
    return true;
  }

  // Moves `scanned_` past the next byte, or the next whole number, of the buffer.
  void scan() {
    const char c = buffer_[scanned_];
    switch (state_) {
      case State::Stopped:
        scanned_ = buffer_.size();
        return;
      case State::InString:
        if (c == '\\') state_ = State::Escaped;
        if (c == '"') state_ = State::Outside;
        ++scanned_;
        return;
      case State::Escaped:
        state_ = State::InString;
        ++scanned_;
        return;
      case State::Outside:
        break;
    }
    if (c == '"') {
      state_ = State::InString;
      ++scanned_;
    } else if (c == '-' || (c >= '0' && c <= '9')) {
      scanNumber();
    } else if (c == '\0') {
      state_ = State::Stopped;
      ++scanned_;
    } else {
      ++scanned_;
    }
  }

  void scanNumber() {
    // The number is whole in the buffer once a byte that no number holds follows it.
    constexpr std::string_view numberBytes = "0123456789.eE+-";
    // Counted from scanned_, which reading more may move.
    std::size_t run = 1;
    for (;;) {
      while (scanned_ + run < buffer_.size() &&
             numberBytes.find(buffer_[scanned_ + run]) != std::string_view::npos) {
        ++run;
      }
      if (scanned_ + run < buffer_.size() || !readMore()) break;
    }
    const std::size_t length = numberLength(buffer_, scanned_);
    if (length == 0) {
      state_ = State::Stopped;
      return;
    }
    // Nothing shorter than 2e308 can lie beyond a double.
    if (length >= 5) {
      std::string written = buffer_.substr(scanned_, length);
      if (std::isinf(std::strtod(written.c_str(), nullptr))) {
        buffer_.replace(scanned_, length, "0" + std::string(length - 1, ' '));
        beyondDouble_.emplace_back(ordinal_, std::move(written));
      }
    }
    ++ordinal_;
    scanned_ += length;
  }

  // The parser takes the next byte.
  void handOut() {
    const std::size_t offset = bufferStart_ + next_;
    const char c = buffer_[next_++];
    if (c == '\n') {
      ++lines_;
      previousLineStart_ = lineStart_;
      lineStart_ = offset + 1;
    } else if (c == '\0' && !firstNul_) {
      firstNul_ = offset;
      firstNulWhere_ = Where(offset);
    }
  }

  enum class State { Outside, InString, Escaped, Stopped };

  const ReadSome& read_;
  std::string buffer_;
  std::size_t bufferStart_ = 0;  // the text's offset of buffer_[0]
  std::size_t next_ = 0;         // the next byte to hand out
  std::size_t scanned_ = 0;      // bytes before this one are final
  bool ended_ = false;
  State state_ = State::Outside;
  std::size_t ordinal_ = 0;
  std::vector<std::pair<std::size_t, std::string>> beyondDouble_;
  std::size_t lines_ = 0, lineStart_ = 0, previousLineStart_ = 0;
  std::optional<std::size_t> firstNul_;
  std::string firstNulWhere_;
};

std::string syntaxError(const Input& input, const Collector& collector) {
  if (collector.errorId == 406) {
    // Numbers beyond a double are taken out before parsing; should the library still refuse
    // one, say so plainly.
    const std::size_t start = collector.errorPosition >= collector.errorToken.size()
                                  ? collector.errorPosition - collector.errorToken.size()
                                  : 0;
    return "parse error at " + input.Where(start) + ": number " +
           base::printable(base::shortened(collector.errorToken)) +
           " is out of range (beyond the largest double)";
  }
  // Drop the library's "[json.exception.parse_error.101] " tag; the rest
  // already says where, what was found and what was expected.
  std::string_view message = collector.errorMessage;
  if (message.starts_with("[json.exception.")) {
    const auto end = message.find("] ");
    if (end != std::string_view::npos) message.remove_prefix(end + 2);
  }
  // The text the parser last read, which the message quotes, can be as long as the input (an
  // unterminated string): show its ends only. What precedes it is the library's fixed wording.
  constexpr std::string_view lastRead = "; last read: '";
  const std::size_t quoted = message.find(lastRead);
  if (quoted != std::string_view::npos &&
      message.substr(quoted + lastRead.size()).starts_with(collector.errorToken)) {
    const std::size_t after = quoted + lastRead.size() + collector.errorToken.size();
    return base::printable(std::string(message.substr(0, quoted + lastRead.size())) +
                           base::shortened(collector.errorToken) +
                           std::string(message.substr(after)));
  }
  // Otherwise the message quotes no input; the bound is a safety net only.
  return base::printable(base::shortened(message, 1024));
}

// `s` as a JSON string with invisible characters escaped; a long one keeps its first and last
// bytes around "..." (see base::shortened), since its end often says what went wrong.
std::string jsonQuoted(std::string_view s) {
  constexpr std::size_t limit = 48;
  const auto quoted = [](std::string_view piece) {
    return base::printable(
        Json(std::string(piece)).dump(-1, ' ', false, Json::error_handler_t::replace));
  };
  if (s.size() <= limit) return quoted(s);
  const auto [headBytes, tailBytes] = base::ends(s, limit);
  const std::string head = quoted(headBytes);
  const std::string tail = quoted(tailBytes);
  // Each end is quoted on its own, so an escape is never split by the cut.
  return head.substr(0, head.size() - 1) + "..." + tail.substr(1);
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
      return "the number " + base::printable(base::shortened(v.text));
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
    // The text is a file name, and the system would end the name at its first NUL: another file
    // would be opened.
    if (m.value.text.find('\0') != std::string::npos) {
      return fieldProblem(m, "a string without NUL characters (U+0000)");
    }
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
        if (m.value.beyondDouble) return fieldProblem(m, inRange);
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

std::optional<std::string> Decode(const ReadSome& read, Configuration& into, SetFields* set) {
  Input input(read);
  // The library skips a byte-order mark silently, but a JSON text has none.
  if (input.StartsWith("\xEF\xBB\xBF")) {
    return "parse error at line 1, column 1: syntax error - unexpected byte-order mark "
           "(bytes EF BB BF); expected '[', '{', or a literal";
  }

  Collector collector(input.BeyondDouble());
  const bool parsed = Json::sax_parse(Input::Iterator(&input), Input::Iterator(), &collector,
                                      Json::input_format_t::json, true, false);

  // The library takes a NUL byte for the end of the input, so whatever
  // follows one would go unchecked. JSON allows no raw NUL anywhere, so
  // the first one is an error unless the parser already failed before it.
  const std::optional<std::size_t> nul = input.FirstNul();
  if (nul && (parsed || collector.errorPosition > *nul)) {
    return "parse error at " + input.FirstNulWhere() +
           ": syntax error - unexpected NUL byte (U+0000), which JSON allows nowhere";
  }
  if (!parsed) return syntaxError(input, collector);

  if (collector.top.kind == Kind::Null) return std::nullopt;
  if (collector.top.kind != Kind::Object) {
    return "found " + describe(collector.top) + " as the whole configuration, expected an object";
  }

  // Every member is applied in file order, so the last one naming a field
  // wins; the first value that does not fit is reported once all are seen.
  std::optional<std::string> firstProblem;
  for (const Member& m : collector.members) {
    auto problem = apply(m, into);
    if (!problem && set != nullptr && m.value.kind != Kind::Null) {
      set->push_back(fields[static_cast<std::size_t>(m.field)].name);
    }
    if (problem && !firstProblem) firstProblem = std::move(problem);
  }
  return firstProblem;
}

}  // namespace qtree::configuration

namespace qtree::configuration {

std::optional<std::string> Decode(std::string_view text, Configuration& into, SetFields* set) {
  const ReadSome read = [&text](char* buffer, std::size_t size) {
    const std::size_t n = text.copy(buffer, size);
    text.remove_prefix(n);
    return n;
  };
  return Decode(read, into, set);
}

}  // namespace qtree::configuration
