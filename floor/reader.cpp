#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>

#include "base/printable.hpp"
#include "floor/floor.hpp"
#include "log/log.hpp"
#include "quadtree/stream_builder.hpp"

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

using quadtree::StreamBuilder;

// Takes the rows read so far, a whole number of strips (fewer rows only at the end of the
// file), to build them; leaves in `rows` an empty buffer for the next rows.
class StripSink {
 public:
  virtual ~StripSink() = default;
  virtual void Take(quadtree::ByteRows& rows) = 0;
};

// Rows are handed over once they fill this many cells (or rows, for a floor of short lines), a
// whole number of strips: enough to make a hand-over rare beside the work, few enough that the
// rows are still in the cache when they are built.
constexpr std::int64_t kBatchCells = std::int64_t{1} << 18;
constexpr std::int64_t kBatchRows = 64 * StreamBuilder::kStripRows;

class Reader {
 public:
  Reader(std::string_view name, Diagnostics diagnostics, StripSink* sink = nullptr,
         std::vector<std::uint16_t>* rowLengths = nullptr)
      : sink_(sink),
        rowLengths_(rowLengths),
        name_(shownName(name)),
        // Lines nobody will read are not formatted: with standard error at /dev/null a floor
        // of millions of cells starts without writing millions of lines into the void.
        diagnostics_(diagnostics == Diagnostics::Write && !log::DiscardsOutput()) {}

  quadtree::ByteRows Read(ByteSource& source) {
    // A file holds at most one cell a byte and one row a byte, so its size bounds both: the
    // buffers never move, and what they do not fill costs nothing.
    // Rows that are built as they come are not kept.
    if (const std::int64_t bytes = source.SizeHint(); bytes >= 0 && sink_ == nullptr) {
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
    if (sink_ != nullptr) {
      if (!rows_.empty()) hand();
      return {};
    }
    rows_.ShrinkToFit();
    return std::move(rows_);
  }

 private:
  void takeLine(const char* line, std::int64_t bytes) {
    if (bytes > 0 && line[bytes - 1] == '\r') --bytes;
    const auto* p = reinterpret_cast<const unsigned char*>(line);
    quadtree::ByteRows::Cell* cells = rows_.AddRow(bytes);
    // The cell of every byte: a digit's value, else 0 (every byte of a multi-byte character is
    // no digit, so it gives 0 as its character does); a form the compiler does many bytes at once.
    for (std::int64_t i = 0; i < bytes; ++i) {
      const auto digit = static_cast<unsigned char>(p[i] - '0');
      cells[i] = static_cast<quadtree::ByteRows::Cell>(digit < 10 ? digit : 0);
    }
    if (sink_ != nullptr && rows_.rowCount() % StreamBuilder::kStripRows == 0 &&
        (rows_.cellCount() >= kBatchCells || rows_.rowCount() >= kBatchRows)) {
      hand();
    }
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

  void hand() {
    if (rowLengths_ != nullptr) {
      for (std::int64_t y = 0; y < rows_.rowCount(); ++y) {
        rowLengths_->push_back(static_cast<std::uint16_t>(rows_.row(y).count));
      }
    }
    handed_ += rows_.rowCount();
    sink_->Take(rows_);
  }

  // Without this line a cut-short floor would look like a whole one.
  void stopped(std::string_view reason) {
    log::PrintParts({"reading floor file ", name_, " stopped at line ",
                     std::to_string(handed_ + rows_.rowCount() + 1), ": ", reason,
                     "; the rest of the file is ignored"});
  }

  StripSink* sink_;
  std::vector<std::uint16_t>* rowLengths_;
  std::int64_t handed_ = 0;  // rows given to sink_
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

// Builds each batch of rows as it comes, on the reading thread.
class BuildHere : public StripSink {
 public:
  explicit BuildHere(StreamBuilder& builder) : builder_(builder) {}
  void Take(quadtree::ByteRows& rows) override {
    try {
      builder_.Add(rows, 0, rows.rowCount());
    } catch (const std::bad_alloc&) {
      throw TreeOutOfMemory();
    }
    rows.Empty();
  }

 private:
  StreamBuilder& builder_;
};

// Builds the batches on a thread of its own while the reading thread reads on. At most
// kQueued batches wait, so memory stays bounded however fast the reading runs ahead; their
// buffers come back to be filled again.
class BuildBeside : public StripSink {
 public:
  // Throws std::system_error when no thread can be started.
  explicit BuildBeside(StreamBuilder& builder) : builder_(builder) {
    spare_.reserve(kQueued + 2);
    worker_ = std::thread([this] { run(); });
  }
  // Stops the builder, when reading ended otherwise than by Finish, without building what waits.
  ~BuildBeside() override {
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      queue_.clear();
      closed_ = true;
    }
    changed_.notify_all();
    if (worker_.joinable()) worker_.join();
  }
  BuildBeside(const BuildBeside&) = delete;
  BuildBeside& operator=(const BuildBeside&) = delete;

  void Take(quadtree::ByteRows& rows) override {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return queue_.size() < kQueued || failed_; });
    if (failed_) throw TreeOutOfMemory();
    queue_.push_back(std::move(rows));
    rows = quadtree::ByteRows();
    if (!spare_.empty()) {
      rows = std::move(spare_.back());
      spare_.pop_back();
    }
    lock.unlock();
    changed_.notify_all();
  }

  // Waits until every batch is built.
  void Finish() {
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      closed_ = true;
    }
    changed_.notify_all();
    worker_.join();
    if (failed_) throw TreeOutOfMemory();
  }

 private:
  static constexpr std::size_t kQueued = 3;

  void run() {
    for (;;) {
      quadtree::ByteRows rows;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [this] { return !queue_.empty() || closed_; });
        if (queue_.empty()) return;
        rows = std::move(queue_.front());
        queue_.pop_front();
      }
      changed_.notify_all();
      try {
        builder_.Add(rows, 0, rows.rowCount());
      } catch (const std::bad_alloc&) {
        const std::lock_guard<std::mutex> lock(mutex_);
        failed_ = true;
        queue_.clear();
        changed_.notify_all();
        return;
      }
      rows.Empty();
      const std::lock_guard<std::mutex> lock(mutex_);
      if (spare_.size() < spare_.capacity()) spare_.push_back(std::move(rows));
    }
  }

  StreamBuilder& builder_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<quadtree::ByteRows> queue_;
  std::vector<quadtree::ByteRows> spare_;
  bool closed_ = false;
  bool failed_ = false;
  std::thread worker_;
};

bool buildBeside(const ByteSource& source, BuildThreads threads) {
#if defined(__EMSCRIPTEN__) && !defined(__EMSCRIPTEN_PTHREADS__)
  // The browser build has one thread.
  (void)source;
  (void)threads;
  return false;
#else
  // Below this size a floor is built on the reading thread: a thread would cost more than it
  // saves.
  constexpr std::int64_t kBesideFromBytes = std::int64_t{4} << 20;
  switch (threads) {
    case BuildThreads::One:
      return false;
    case BuildThreads::Two:
      return true;
    case BuildThreads::Auto:
      break;
  }
  const std::int64_t bytes = source.SizeHint();
  return std::thread::hardware_concurrency() >= 2 && (bytes < 0 || bytes >= kBesideFromBytes);
#endif
}

quadtree::Quadtree finish(StreamBuilder& builder) {
  try {
    return builder.Finish();
  } catch (const std::bad_alloc&) {
    throw TreeOutOfMemory();
  }
}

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

quadtree::Quadtree readFloorTree(ByteSource& source, std::string_view name,
                                 std::vector<std::uint16_t>& rowLengths, Diagnostics diagnostics,
                                 BuildThreads threads, const quadtree::Palette* palette) {
  StreamBuilder builder;
  builder.ExpectBytes(source.SizeHint());
  if (palette != nullptr) builder.UseColours(*palette);
  if (buildBeside(source, threads)) {
    std::unique_ptr<BuildBeside> beside;
    try {
      beside = std::make_unique<BuildBeside>(builder);
    } catch (const std::system_error&) {
      // No second thread to be had: build on this one.
    }
    if (beside) {
      Reader(name, diagnostics, beside.get(), &rowLengths).Read(source);
      beside->Finish();
      return finish(builder);
    }
  }
  BuildHere here(builder);
  Reader(name, diagnostics, &here, &rowLengths).Read(source);
  return finish(builder);
}

quadtree::ByteRows readFloorFromFile(const std::string& fileName, Diagnostics diagnostics) {
  quadtree::ByteRows rows;
  FileStamp stamp;
  if (auto error = tryReadFloorFile(fileName, FloorRead::AtStart, stamp, [&](ByteSource& file) {
        rows = readFloor(file, fileName, diagnostics);
      })) {
    log::Fatal(*error);
  }
  return rows;
}

std::optional<std::string> tryReadFloorFile(const std::string& fileName, FloorRead how,
                                            FileStamp& stamp,
                                            const std::function<void(ByteSource&)>& read) {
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
  StampLink(fileName, stamp);
  if (!again) {
    read(file);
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
  read(watched);
  if (!watched.failure.empty()) return "read " + shownName(fileName) + ": " + watched.failure;
  // Written while it was read: what was read may be a mix of old and new.
  if (StampDescriptor(fd) != stamp) {
    return "read " + shownName(fileName) + ": it changed while it was read";
  }
  return std::nullopt;
}

quadtree::Quadtree readFloorTreeFromFile(const std::string& fileName,
                                         std::vector<std::uint16_t>& rowLengths,
                                         Diagnostics diagnostics, BuildThreads threads,
                                         const quadtree::Palette* palette) {
  quadtree::Quadtree tree;
  FileStamp stamp;
  if (auto error = tryReadFloorFile(fileName, FloorRead::AtStart, stamp, [&](ByteSource& file) {
        tree = readFloorTree(file, fileName, rowLengths, diagnostics, threads, palette);
      })) {
    log::Fatal(*error);
  }
  return tree;
}

}  // namespace qtree::floor
