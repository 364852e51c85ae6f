#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

#include "base/printable.hpp"
#include "floor/floor.hpp"
#include "log/log.hpp"

namespace qtree::floor {
namespace {

// The file's name as a message shows it: a name is the user's text, and one
// holding a line feed or a terminal control must not break or restyle the line.
std::string shownName(std::string_view name) {
  return base::printable(base::shortened(name, 1024));
}

// The line buffer starts small (most floor files have short lines) and
// doubles until a line with its line feed fills 64 KiB.
constexpr std::int64_t kFirstBufferBytes = 4096;
constexpr std::int64_t kLastBufferBytes = kMaxLineBytes + 1;

// Number of bytes of the UTF-8 character that starts at p, or 1 when p does
// not begin a well-formed sequence (the byte then stands for itself).
std::int64_t characterBytes(const unsigned char* p, std::int64_t available) {
  const std::size_t length = base::CharacterLength(p, static_cast<std::size_t>(available));
  return length == 0 ? 1 : static_cast<std::int64_t>(length);
}

// Appends the character quoted so that the diagnostic stays one readable
// line: control bytes, bytes that are no character and characters a
// terminal would not show as themselves are escaped.
char* appendQuoted(char* out, const unsigned char* p, std::int64_t bytes) {
  static constexpr char kHex[] = "0123456789abcdef";
  *out++ = '"';
  if (bytes > 1) {
    const char32_t c = base::CodePoint(p, static_cast<std::size_t>(bytes));
    if (base::IsInvisible(c)) {
      *out++ = '\\';
      *out++ = 'u';
      for (int shift = 12; shift >= 0; shift -= 4) *out++ = kHex[(c >> shift) & 0xF];
    } else {
      std::memcpy(out, p, static_cast<std::size_t>(bytes));
      out += bytes;
    }
  } else {
    const unsigned char c = p[0];
    if (c == '"' || c == '\\') {
      *out++ = '\\';
      *out++ = static_cast<char>(c);
    } else if (c == '\t') {
      *out++ = '\\';
      *out++ = 't';
    } else if (c == '\r') {
      *out++ = '\\';
      *out++ = 'r';
    } else if (c < 0x20 || c >= 0x7F) {
      *out++ = '\\';
      *out++ = 'x';
      *out++ = kHex[c >> 4];
      *out++ = kHex[c & 0xF];
    } else {
      *out++ = static_cast<char>(c);
    }
  }
  *out++ = '"';
  return out;
}

bool isDigit(unsigned char c) { return static_cast<unsigned>(c) - '0' < 10; }

// The cell of every byte: a digit's value, else 0. Every byte of a
// multi-byte character is no digit, so it gives 0 as its character does.
constexpr std::array<quadtree::ByteRows::Cell, 256> kCellOfByte = [] {
  std::array<quadtree::ByteRows::Cell, 256> cells{};
  for (int d = 0; d < 10; ++d) cells['0' + d] = static_cast<quadtree::ByteRows::Cell>(d);
  return cells;
}();

class Reader {
 public:
  Reader(std::string_view name, Diagnostics diagnostics)
      : name_(shownName(name)),
        // Lines nobody will read are not formatted: with standard error at /dev/null a floor
        // of millions of cells starts without writing millions of lines into the void.
        diagnostics_(diagnostics == Diagnostics::Write && !log::DiscardsOutput()) {}

  quadtree::ByteRows Read(ByteSource& source) {
    // A file holds at most one cell a byte and one row a byte, so its size bounds both: the
    // buffers never move, and what they do not fill costs nothing.
    if (const std::int64_t bytes = source.SizeHint(); bytes >= 0) {
      rows_.Reserve(bytes, bytes + 1);
    }
    // The per-character lines go out in 64 KiB writes, not one by one.
    log::Bulk bulk;
    std::int64_t capacity = kFirstBufferBytes;
    // Left uninitialised: every byte is read into before it is looked at.
    // (new[] rather than make_unique_for_overwrite, which the browser build's
    // standard library lacks.)
    std::unique_ptr<char[]> buffer(new char[static_cast<std::size_t>(capacity)]);
    std::int64_t start = 0;    // first byte of the current line
    std::int64_t scanned = 0;  // bytes from start on known to hold no line feed
    std::int64_t end = 0;      // end of the bytes read so far
    bool atEnd = false;
    std::string error;
    for (;;) {
      const void* lineFeed =
          std::memchr(buffer.get() + scanned, '\n', static_cast<std::size_t>(end - scanned));
      if (lineFeed != nullptr) {
        const std::int64_t at = static_cast<const char*>(lineFeed) - buffer.get();
        takeLine(buffer.get() + start, at - start);
        start = scanned = at + 1;
        continue;
      }
      scanned = end;
      if (atEnd) {
        // A last line without a line feed; a final line feed adds no row.
        if (end > start) takeLine(buffer.get() + start, end - start);
        break;
      }
      if (start > 0) {
        std::memmove(buffer.get(), buffer.get() + start, static_cast<std::size_t>(end - start));
        end -= start;
        scanned -= start;
        start = 0;
      }
      if (end == capacity) {
        if (capacity == kLastBufferBytes) {
          stopped("line longer than " + std::to_string(kMaxLineBytes) + " bytes");
          break;
        }
        const std::int64_t grown = std::min(capacity * 2, kLastBufferBytes);
        std::unique_ptr<char[]> bigger(new char[static_cast<std::size_t>(grown)]);
        std::memcpy(bigger.get(), buffer.get(), static_cast<std::size_t>(end));
        buffer = std::move(bigger);
        capacity = grown;
      }
      const std::int64_t n = source.Read(buffer.get() + end, capacity - end, error);
      if (n < 0) {
        stopped(error);
        break;
      }
      if (n == 0) atEnd = true;
      end += n;
    }
    rows_.ShrinkToFit();
    return std::move(rows_);
  }

 private:
  void takeLine(const char* line, std::int64_t bytes) {
    if (bytes > 0 && line[bytes - 1] == '\r') --bytes;
    const auto* p = reinterpret_cast<const unsigned char*>(line);
    quadtree::ByteRows::Cell* cells = rows_.AddRow(bytes);
    for (std::int64_t i = 0; i < bytes; ++i) cells[i] = kCellOfByte[p[i]];
    if (!diagnostics_) return;
    std::int64_t i = 0;
    while (i < bytes) {
      std::int64_t digits = i;
      while (digits < bytes && isDigit(p[digits])) ++digits;
      if (digits > i) {
        digitLines(p + i, digits - i);
        i = digits;
        continue;
      }
      const std::int64_t width = characterBytes(p + i, bytes - i);
      errorLine(p + i, width);
      i += width;
    }
  }

  // Lines of digits are nearly every line of a floor file, so their
  // "<digit> ok" lines are written straight into the log's buffer.
  static void digitLines(const unsigned char* digits, std::int64_t count) {
    static constexpr std::string_view kTail = " ok\n";
    constexpr std::int64_t kLineBytes = log::kPrefixBytes + 1 + kTail.size();
    constexpr std::int64_t kLinesPerRoom = log::kMaxRoomBytes / kLineBytes;
    while (count > 0) {
      const std::int64_t lines = std::min(count, kLinesPerRoom);
      const log::LineRoom room = log::ReserveLines(static_cast<std::size_t>(lines * kLineBytes));
      char* out = room.begin;
      for (std::int64_t k = 0; k < lines; ++k) {
        std::memcpy(out, room.prefix.data(), log::kPrefixBytes);
        out[log::kPrefixBytes] = static_cast<char>(digits[k]);
        std::memcpy(out + log::kPrefixBytes + 1, kTail.data(), kTail.size());
        out += kLineBytes;
      }
      log::CommitLines(out);
      digits += lines;
      count -= lines;
    }
  }

  static void errorLine(const unsigned char* p, std::int64_t bytes) {
    static constexpr std::string_view kHead = "0 parse ";
    static constexpr std::string_view kTail = ": invalid syntax";
    // Longest quoted character: an escaped code point "\uNNNN" in its quotes.
    char line[kHead.size() + 8 + kTail.size()];
    char* out = std::copy(kHead.begin(), kHead.end(), line);
    out = appendQuoted(out, p, bytes);
    out = std::copy(kTail.begin(), kTail.end(), out);
    log::Println(std::string_view(line, static_cast<std::size_t>(out - line)));
  }

  // Without this line a cut-short floor would look like a whole one.
  void stopped(std::string_view reason) {
    log::PrintParts({"reading floor file ", name_, " stopped at line ",
                     std::to_string(rows_.rowCount() + 1), ": ", reason,
                     "; the rest of the file is ignored"});
  }

  std::string name_;
  bool diagnostics_;
  quadtree::ByteRows rows_;
};

class FileSource : public ByteSource {
 public:
  explicit FileSource(int fd) : fd_(fd) {}
  ~FileSource() override { ::close(fd_); }
  FileSource(const FileSource&) = delete;
  FileSource& operator=(const FileSource&) = delete;

  std::int64_t SizeHint() const override {
    struct stat st {};
    if (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) return -1;
    return static_cast<std::int64_t>(st.st_size);
  }

  std::int64_t Read(char* buffer, std::int64_t size, std::string& error) override {
    for (;;) {
      const ssize_t n = ::read(fd_, buffer, static_cast<std::size_t>(size));
      if (n >= 0) return n;
      if (errno == EINTR) continue;
      error = std::strerror(errno);
      return -1;
    }
  }

 private:
  int fd_;
};

}  // namespace

std::int64_t BytesSource::Read(char* buffer, std::int64_t size, std::string& /*error*/) {
  const auto n =
      static_cast<std::size_t>(std::min({size, chunk_, static_cast<std::int64_t>(bytes_.size())}));
  std::memcpy(buffer, bytes_.data(), n);
  bytes_.remove_prefix(n);
  return static_cast<std::int64_t>(n);
}

quadtree::ByteRows readFloor(ByteSource& source, std::string_view name, Diagnostics diagnostics) {
  return Reader(name, diagnostics).Read(source);
}

quadtree::ByteRows readFloorFromFile(const std::string& fileName, Diagnostics diagnostics) {
  quadtree::ByteRows rows;
  FileStamp stamp;
  if (auto error = tryReadFloorFile(fileName, diagnostics, FloorRead::AtStart, rows, stamp)) {
    log::Fatal(*error);
  }
  return rows;
}

std::optional<std::string> tryReadFloorFile(const std::string& fileName, Diagnostics diagnostics,
                                            FloorRead how, quadtree::ByteRows& rows,
                                            FileStamp& stamp) {
  const bool again = how == FloorRead::Again;
  int fd;
  do {
    // Again, a FIFO put in the file's place must not hang the program until someone writes.
    fd = ::open(fileName.c_str(), O_RDONLY | O_CLOEXEC | (again ? O_NONBLOCK : 0));
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return "open " + shownName(fileName) + ": " + std::strerror(errno);
  FileSource file(fd);
  struct stat st {};
  if (again && (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))) {
    return "open " + shownName(fileName) + ": " +
           (S_ISDIR(st.st_mode) ? "it is a folder, not a floor file" : "not a regular file");
  }
  stamp = StampDescriptor(fd);
  if (!again) {
    rows = readFloor(file, fileName, diagnostics);
    return std::nullopt;
  }
  // A read that fails part way would give a floor cut short: again, that is no floor.
  class Watched : public ByteSource {
   public:
    explicit Watched(ByteSource& inner) : inner_(inner) {}
    std::int64_t SizeHint() const override { return inner_.SizeHint(); }
    std::int64_t Read(char* buffer, std::int64_t size, std::string& error) override {
      const std::int64_t n = inner_.Read(buffer, size, error);
      if (n < 0) failure = error;
      return n;
    }
    std::string failure;

   private:
    ByteSource& inner_;
  } watched(file);
  quadtree::ByteRows read = readFloor(watched, fileName, diagnostics);
  if (!watched.failure.empty()) return "read " + shownName(fileName) + ": " + watched.failure;
  // Written while it was read: what was read may be a mix of old and new.
  if (StampDescriptor(fd) != stamp) {
    return "read " + shownName(fileName) + ": it changed while it was read";
  }
  rows = std::move(read);
  return std::nullopt;
}

}  // namespace qtree::floor
