#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <span>
#include <string>
#include <string_view>

#include "base/printable.hpp"
#include "floor/floor.hpp"
#include "floor/floor_file.hpp"

namespace qtree::floor {
namespace {

detail::SaveStepHook saveStepHook = nullptr;

void reachedStep(detail::SaveStep step, std::int64_t bytes) {
  if (saveStepHook != nullptr) saveStepHook(step, bytes);
}

// A failure somewhere in the save: its reason, without the "save <path>: " that SaveFloor adds.
struct SaveError {
  std::string reason;
};

[[noreturn]] void failWith(std::string_view what, int error) {
  throw SaveError{std::string(what) + ": " + std::strerror(error)};
}

std::string shownName(std::string_view name) {
  return base::printable(base::shortened(name, 1024));
}

FileStamp stampOf(const struct stat& st) {
  FileStamp stamp;
  stamp.device = static_cast<std::int64_t>(st.st_dev);
  stamp.inode = static_cast<std::int64_t>(st.st_ino);
  stamp.size = static_cast<std::int64_t>(st.st_size);
  stamp.modifiedNs = static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 +
                     static_cast<std::int64_t>(st.st_mtim.tv_nsec);
  stamp.known = true;
  return stamp;
}

// Big enough for a whole line of the reader's limit with room to spare, and large enough that
// the system calls cost nothing beside the bytes.
constexpr std::int64_t kInputBytes = std::int64_t{1} << 20;
constexpr std::int64_t kOutputBytes = std::int64_t{1} << 20;
// How much is written before the disk is told to start on it (where the system can be told).
[[maybe_unused]] constexpr std::int64_t kWritebackBytes = std::int64_t{8} << 20;
static_assert(kInputBytes > kMaxLineBytes + 1 && kOutputBytes > kMaxLineBytes + 2);

// The temporary file, written through one buffer.
class Output {
 public:
  explicit Output(int fd) : fd_(fd), buffer_(new char[kOutputBytes]) {}

  // Room for `bytes` (at most kOutputBytes) to be written, then taken with Commit.
  char* Room(std::int64_t bytes) {
    if (kOutputBytes - used_ < bytes) Flush();
    return buffer_.get() + used_;
  }
  void Commit(std::int64_t bytes) { used_ += bytes; }

  void Put(const char* bytes, std::int64_t count) {
    while (count > 0) {
      if (used_ == kOutputBytes) Flush();
      const std::int64_t n = std::min(count, kOutputBytes - used_);
      std::memcpy(buffer_.get() + used_, bytes, static_cast<std::size_t>(n));
      used_ += n;
      bytes += n;
      count -= n;
    }
  }

  void Flush() {
    const char* p = buffer_.get();
    std::int64_t left = used_;
    while (left > 0) {
      const ssize_t n = ::write(fd_, p, static_cast<std::size_t>(left));
      if (n < 0) {
        if (errno == EINTR) continue;
        failWith("cannot write the new file", errno);
      }
      if (n == 0) failWith("cannot write the new file", ENOSPC);
      p += n;
      left -= n;
      written_ += n;
    }
    used_ = 0;
#if defined(SYNC_FILE_RANGE_WRITE) && !defined(__EMSCRIPTEN__)
    // The disk starts on what is written while the rest is made, so that the flush at the end
    // waits for little more than the last stretch. Only a hint: the flush reports failures.
    if (written_ - started_ >= kWritebackBytes) {
      ::sync_file_range(fd_, started_, written_ - started_, SYNC_FILE_RANGE_WRITE);
      started_ = written_;
    }
#endif
    reachedStep(detail::SaveStep::Written, written_);
  }

 private:
  int fd_;
  std::unique_ptr<char[]> buffer_;
  std::int64_t used_ = 0;
  std::int64_t written_ = 0;
  [[maybe_unused]] std::int64_t started_ = 0;  // bytes the disk was told to start writing
};

// The old file, split into lines as the reader splits them.
class Input {
 public:
  enum class Next { Line, End, TooLong };
  struct Line {
    const char* bytes = nullptr;
    std::int64_t length = 0;  // the cells' bytes: a carriage return of the line end excluded
    bool carriageReturn = false;
    bool lineFeed = false;
  };

  explicit Input(int fd) : fd_(fd), buffer_(new char[kInputBytes]) {
#ifdef POSIX_FADV_SEQUENTIAL
    ::posix_fadvise(fd_, 0, 0, POSIX_FADV_SEQUENTIAL);
#endif
  }

  // The next line; TooLong when the reader would stop at it, its bytes then left for Rest.
  Next Take(Line& line) {
    for (;;) {
      if (const void* found = std::memchr(buffer_.get() + scanned_, '\n',
                                          static_cast<std::size_t>(end_ - scanned_))) {
        const std::int64_t at = static_cast<const char*>(found) - buffer_.get();
        if (at - start_ > kMaxLineBytes) return Next::TooLong;
        split(line, at - start_, true);
        start_ = scanned_ = at + 1;
        return Next::Line;
      }
      scanned_ = end_;
      if (end_ - start_ > kMaxLineBytes) return Next::TooLong;
      if (atEnd_) {
        if (end_ == start_) return Next::End;
        split(line, end_ - start_, false);
        start_ = scanned_ = end_;
        return Next::Line;
      }
      if (start_ > 0 && kInputBytes - end_ < kMaxLineBytes + 1) {
        std::memmove(buffer_.get(), buffer_.get() + start_,
                     static_cast<std::size_t>(end_ - start_));
        end_ -= start_;
        scanned_ -= start_;
        start_ = 0;
      }
      fill();
    }
  }

  // Copies everything from the line Take stopped at to the end of the file.
  void CopyRest(Output& out) {
    for (;;) {
      out.Put(buffer_.get() + start_, end_ - start_);
      start_ = scanned_ = end_ = 0;
      if (atEnd_) return;
      fill();
    }
  }

 private:
  void split(Line& line, std::int64_t length, bool lineFeed) {
    line.bytes = buffer_.get() + start_;
    line.carriageReturn = length > 0 && line.bytes[length - 1] == '\r';
    line.length = length - (line.carriageReturn ? 1 : 0);
    line.lineFeed = lineFeed;
  }

  void fill() {
    for (;;) {
      const ssize_t n =
          ::read(fd_, buffer_.get() + end_, static_cast<std::size_t>(kInputBytes - end_));
      if (n < 0) {
        if (errno == EINTR) continue;
        failWith("cannot read the file", errno);
      }
      if (n == 0) atEnd_ = true;
      end_ += n;
      return;
    }
  }

  int fd_;
  std::unique_ptr<char[]> buffer_;
  std::int64_t start_ = 0;    // first byte of the next line
  std::int64_t scanned_ = 0;  // bytes before it hold no line feed of that line
  std::int64_t end_ = 0;
  bool atEnd_ = false;
};

constexpr std::uint64_t kEachByte = 0x0101010101010101u;

[[noreturn]] void badValue(std::int64_t y, const std::int8_t* cells, std::int64_t count) {
  for (const std::int8_t c : std::span(cells, static_cast<std::size_t>(count))) {
    if (c < 0 || c > 9) {
      throw SaveError{"row " + std::to_string(y + 1) + " holds the value " + std::to_string(c) +
                      ", which a floor file cannot hold"};
    }
  }
  throw SaveError{"row " + std::to_string(y + 1) + " holds a value a floor file cannot hold"};
}

// Whether any of the eight cells in `cells` lies outside 0..9: 0x76 + a value up to 9 stays
// below 0x80, a larger one reaches it, and a negative one has its top bit already (a carry into
// the next byte only comes from such a byte).
bool anyBadValue(std::uint64_t cells) {
  return (((cells + 0x76 * kEachByte) | cells) & (0x80 * kEachByte)) != 0;
}

// Writes the cells `cells` over the old line's cell bytes `old` (`oldLength` of them) into
// `out`: a byte that already gives its cell's value stays, the others become digits, cells past
// the old line are digits.
void mergeCells(const char* old, std::int64_t oldLength, const std::int8_t* cells,
                std::int64_t count, std::int64_t y, char* out) {
  const std::int64_t common = std::min(oldLength, count);
  const std::int8_t* c = cells;
  std::int64_t i = 0;
  // Eight cells at a time: nearly every word of a floor file is eight unchanged digits.
  for (; i + 8 <= common; i += 8) {
    std::uint64_t o, v;
    std::memcpy(&o, old + i, 8);
    std::memcpy(&v, c + i, 8);
    if (anyBadValue(v)) badValue(y, cells, count);
    const std::uint64_t digits = v + 0x30 * kEachByte;
    if (o == digits) {
      std::memcpy(out + i, &o, 8);
      continue;
    }
    for (std::int64_t k = i; k < i + 8; ++k) {
      const auto b = static_cast<unsigned char>(old[k]);
      const bool isDigit = static_cast<unsigned>(b) - '0' < 10;
      const bool same = isDigit ? b - '0' == c[k] : c[k] == 0;
      out[k] = same ? static_cast<char>(b) : static_cast<char>('0' + c[k]);
    }
  }
  for (; i < common; ++i) {
    if (c[i] < 0 || c[i] > 9) badValue(y, cells, count);
    const auto b = static_cast<unsigned char>(old[i]);
    const bool isDigit = static_cast<unsigned>(b) - '0' < 10;
    const bool same = isDigit ? b - '0' == c[i] : c[i] == 0;
    out[i] = same ? static_cast<char>(b) : static_cast<char>('0' + c[i]);
  }
  for (; i + 8 <= count; i += 8) {
    std::uint64_t v;
    std::memcpy(&v, c + i, 8);
    if (anyBadValue(v)) badValue(y, cells, count);
    v += 0x30 * kEachByte;
    std::memcpy(out + i, &v, 8);
  }
  for (; i < count; ++i) {
    if (c[i] < 0 || c[i] > 9) badValue(y, cells, count);
    out[i] = static_cast<char>('0' + c[i]);
  }
}

// A line end as written: a carriage return, a line feed, both or none.
struct LineEnd {
  bool carriageReturn = false;
  bool lineFeed = false;
};

class Writer {
 public:
  Writer(const CellRows& rows, int oldFd, int newFd) : rows_(rows), out_(newFd) {
    if (oldFd >= 0) input_ = std::make_unique<Input>(oldFd);
    cells_.reserve(static_cast<std::size_t>(kMaxLineBytes) + 1);
  }

  void Run() {
    const std::int64_t rowCount = rows_.rowCount();
    std::int64_t y = 0;
    bool stopped = false;
    bool endsWithoutLineFeed = false;
    LineEnd finalEnd;  // the old last line's end, when it has no line feed
    if (input_ != nullptr) {
      Input::Line line;
      for (;;) {
        const Input::Next next = input_->Take(line);
        if (next == Input::Next::End) break;
        if (next == Input::Next::TooLong) {
          stopped = true;
          break;
        }
        if (y == 0) style_.carriageReturn = line.carriageReturn && line.lineFeed;
        if (y < rowCount) {
          LineEnd end{line.carriageReturn, line.lineFeed};
          if (!line.lineFeed) {
            endsWithoutLineFeed = true;
            finalEnd = end;
            // Rows follow now: the line needs its line feed.
            if (y + 1 < rowCount) end = line.carriageReturn ? LineEnd{true, true} : style_;
          }
          writeRow(y, line.bytes, line.length, end);
        }
        ++y;
      }
    }
    // Rows added below the floor; before the line the reader stopped at, when it stopped.
    for (; y < rowCount; ++y) {
      const bool last = y + 1 == rowCount;
      writeRow(y, nullptr, 0, last && endsWithoutLineFeed && !stopped ? finalEnd : style_);
    }
    if (stopped) input_->CopyRest(out_);
    out_.Flush();
  }

 private:
  void writeRow(std::int64_t y, const char* old, std::int64_t oldLength, LineEnd end) {
    std::int64_t count = 0;
    const std::int8_t* cells = nullptr;
    // The old line unchanged: its bytes are written as they are.
    bool same = false;
    if (rows_.OverOldFile()) {
      same = !rows_.RowOver(y, old, oldLength, cells_);
      if (same) {
        count = oldLength;
      } else {
        cells = cells_.data();
        count = static_cast<std::int64_t>(cells_.size());
      }
    } else {
      cells = rows_.Cells(y, count);
      if (cells == nullptr) {
        rows_.Row(y, cells_);
        cells = cells_.data();
        count = static_cast<std::int64_t>(cells_.size());
      }
    }
    // An empty row needs a line end to be a row at all.
    if (count == 0 && !end.carriageReturn && !end.lineFeed) end = style_;
    if (count + (end.carriageReturn ? 1 : 0) > kMaxLineBytes) {
      throw SaveError{"row " + std::to_string(y + 1) + " would be " + std::to_string(count) +
                      " bytes long, more than the " + std::to_string(kMaxLineBytes) +
                      " a line of a floor file can hold"};
    }
    char* out = out_.Room(count + 2);
    if (!same) {
      mergeCells(old, oldLength, cells, count, y, out);
    } else if (count > 0) {
      std::memcpy(out, old, static_cast<std::size_t>(count));
    }
    // A carriage return kept at the very end would be read as part of the line end.
    if (count > 0 && out[count - 1] == '\r' && !end.carriageReturn) out[count - 1] = '0';
    std::int64_t n = count;
    if (end.carriageReturn) out[n++] = '\r';
    if (end.lineFeed) out[n++] = '\n';
    out_.Commit(n);
  }

  const CellRows& rows_;
  Output out_;
  std::unique_ptr<Input> input_;
  std::vector<std::int8_t> cells_;
  LineEnd style_{false, true};
};

// Closes a descriptor and removes the temporary file unless told it is kept.
class Temporary {
 public:
  Temporary() = default;
  Temporary(const Temporary&) = delete;
  Temporary& operator=(const Temporary&) = delete;
  ~Temporary() {
    if (fd >= 0) ::close(fd);
    if (!path.empty()) ::unlink(path.c_str());
    if (lock >= 0) ::close(lock);
  }
  int fd = -1;
  // Holds the file's lock once `fd` is closed, until the file is renamed or removed.
  int lock = -1;
  std::string path;
};

class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

int openRetrying(const char* path, int flags, mode_t mode = 0) {
  int fd;
  do {
    fd = ::open(path, flags, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
constexpr std::size_t kTemporaryLetters = 8;

// The start of the temporary files' names for `name`: ".NAME.save-", then kTemporaryLetters
// letters. The name stays well within a file name's 255 bytes.
std::string temporaryPrefix(std::string_view name) {
  // Appended piece by piece: GCC 12 takes "." + std::string(...) for an overlapping copy.
  std::string base = ".";
  base.append(name.substr(0, 200));
  base += ".save-";
  return base;
}

int flockRetrying(int fd, int operation) {
  int status;
  do {
    status = ::flock(fd, operation);
  } while (status < 0 && errno == EINTR);
  return status;
}

// Whether the folder entry `name` is still the file open as `fd`.
bool stillNamed(int folderFd, const char* name, int fd) {
  struct stat named {
  }, open{};
  return ::fstatat(folderFd, name, &named, AT_SYMLINK_NOFOLLOW) == 0 && ::fstat(fd, &open) == 0 &&
         named.st_dev == open.st_dev && named.st_ino == open.st_ino;
}

// A new, hidden file in `folder` named after `name`, which no one else has. It stays locked
// (flock) while the save runs: that is how a later save or load tells it from one that a killed
// save left behind.
void createTemporary(const std::string& folder, std::string_view name, Temporary& temporary) {
  // Unpredictable enough that two saves, or two processes, meet only by chance; O_EXCL
  // settles the rest.
  static std::atomic<std::uint64_t> saves = 0;
  std::mt19937_64 random(
      static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
      (static_cast<std::uint64_t>(::getpid()) << 40) ^ ++saves);
  const std::string base = temporaryPrefix(name);
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string path = folder + "/" + base;
    for (std::size_t i = 0; i < kTemporaryLetters; ++i) {
      path += kLetters[random() % (sizeof kLetters - 1)];
    }
    // 0666 under the umask, as any new file; an old file's bits replace it later.
    const int fd = openRetrying(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) {
      // Between the creation and the lock another save's clean-up may have taken the file for
      // a left-over one and removed it: then it is made again under another name. Where the
      // file system has no locks the file goes unlocked, and no clean-up removes it either.
      if (flockRetrying(fd, LOCK_EX) == 0 && !stillNamed(AT_FDCWD, path.c_str(), fd)) {
        ::close(fd);
        continue;
      }
      temporary.fd = fd;
      temporary.path = std::move(path);
      return;
    }
    if (errno != EEXIST) failWith("cannot make a new file in " + shownName(folder), errno);
  }
  failWith("cannot make a new file in " + shownName(folder), EEXIST);
}

std::string whyDifferent(const FileStamp& now, const FileStamp& expected) {
  if (!now.known) return "the file was removed since it was read";
  if (!expected.known) return "a file of that name was made since the floor was read";
  if (now.device != expected.device || now.inode != expected.inode) {
    return "the file was replaced since it was read";
  }
  return "the file was changed since it was read";
}

void ignoreFileSizeSignal() {
#ifdef SIGXFSZ
  // Past the file size limit the default action ends the process, and the edits with it.
  struct sigaction current {};
  if (::sigaction(SIGXFSZ, nullptr, &current) == 0 && current.sa_handler == SIG_DFL) {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ::sigaction(SIGXFSZ, &ignore, nullptr);
  }
#endif
}

// The file a path names in the end: a symbolic link's target is replaced, not the link. Only the
// link that the path was when the file was read is followed (a link put there since could lead
// anywhere the user may write); `link` is the path's own stamp now.
std::string targetOf(const std::string& path, const FileStamp& expected, FileStamp& link) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) {
    if (errno == ENOENT) return path;
    failWith("cannot look at the file", errno);
  }
  if (!S_ISLNK(st.st_mode)) return path;
  link.linkDevice = static_cast<std::int64_t>(st.st_dev);
  link.linkInode = static_cast<std::int64_t>(st.st_ino);
  if (link.linkDevice != expected.linkDevice || link.linkInode != expected.linkInode) {
    throw SaveError{
        "not saved: it is a symbolic link that was not there when the file was read, and such a "
        "link is not followed"};
  }
  char* resolved = ::realpath(path.c_str(), nullptr);
  if (resolved == nullptr) failWith("cannot follow the symbolic link", errno);
  std::string target(resolved);
  std::free(resolved);
  return target;
}

// Removes the temporary files of `name` in `folder` that no save holds locked: saves that were
// killed left them. Nothing here fails: a file that cannot be looked at or locked stays.
void removeAbandoned(const std::string& folder, std::string_view name) {
  const std::string prefix = temporaryPrefix(name);
  DIR* entries = ::opendir(folder.c_str());
  if (entries == nullptr) return;
  const int folderFd = ::dirfd(entries);
  while (const dirent* entry = ::readdir(entries)) {
    const std::string_view entryName = entry->d_name;
    if (entryName.size() != prefix.size() + kTemporaryLetters || !entryName.starts_with(prefix)) {
      continue;
    }
    int fd = -1;
    for (const int access : {O_RDONLY, O_WRONLY}) {
      do {
        fd = ::openat(folderFd, entry->d_name,
                      access | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
      } while (fd < 0 && errno == EINTR);
      if (fd >= 0) break;
    }
    if (fd < 0) continue;
    struct stat st {};
    // Locked: a save is writing it now. The name is checked again under the lock, since the
    // save that held the lock may have renamed it and another file taken the name.
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && flockRetrying(fd, LOCK_EX | LOCK_NB) == 0 &&
        stillNamed(folderFd, entry->d_name, fd)) {
      ::unlinkat(folderFd, entry->d_name, 0);
    }
    ::close(fd);
  }
  ::closedir(entries);
}

// The folder and the name within it of a path.
void splitPath(const std::string& path, std::string& folder, std::string_view& name) {
  const std::size_t slash = path.rfind('/');
  folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  name = slash == std::string::npos ? std::string_view(path)
                                    : std::string_view(path).substr(slash + 1);
}

SaveResult save(const std::string& path, const CellRows& rows, const FileStamp& expected,
                bool overwrite) {
  // Their unchanged cells are the expected file's: another file would give other cells.
  if (rows.OverOldFile()) overwrite = false;
  ignoreFileSizeSignal();
  FileStamp link;
  const std::string target = targetOf(path, expected, link);
  std::string folder;
  std::string_view name;
  splitPath(target, folder, name);
  removeAbandoned(folder, name);

  // Open first, then stamp what was opened: the bytes read are those of the file checked.
  Descriptor old(openRetrying(target.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (old.get() < 0 && errno != ENOENT) failWith("cannot open the file", errno);
  struct stat oldStat {};
  FileStamp now;
  if (old.get() >= 0) {
    if (::fstat(old.get(), &oldStat) != 0) failWith("cannot look at the file", errno);
    now = stampOf(oldStat);
  }
  if (now != expected && !overwrite) throw SaveError{whyDifferent(now, expected)};
  if (rows.OverOldFile() && !now.known) throw SaveError{"the file was removed since it was read"};
  if (now.known && S_ISDIR(oldStat.st_mode)) throw SaveError{"it is a folder, not a floor file"};
  if (now.known && !S_ISREG(oldStat.st_mode)) throw SaveError{"it is not a regular file"};

  Temporary temporary;
  createTemporary(folder, name, temporary);
  Writer(rows, old.get(), temporary.fd).Run();
  if (now.known) {
    // Someone else's file stays theirs where the system allows it; the bits are set after,
    // since a change of owner may clear some.
    if (oldStat.st_uid != ::geteuid() || oldStat.st_gid != ::getegid()) {
      if (::fchown(temporary.fd, oldStat.st_uid, oldStat.st_gid) != 0) {
        (void)!::fchown(temporary.fd, static_cast<uid_t>(-1), oldStat.st_gid);
      }
    }
    if (::fchmod(temporary.fd, oldStat.st_mode & 0777) != 0) {
      failWith("cannot set the new file's permissions", errno);
    }
  }
  if (::fsync(temporary.fd) != 0) failWith("cannot flush the new file to disk", errno);
  struct stat newStat {};
  if (::fstat(temporary.fd, &newStat) != 0) failWith("cannot look at the new file", errno);
  const int fd = temporary.fd;
  temporary.lock = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
  temporary.fd = -1;
  if (::close(fd) != 0) failWith("cannot write the new file", errno);
  reachedStep(detail::SaveStep::BeforeRename, newStat.st_size);

  if (StampFile(target) != now) throw SaveError{"the file was changed while it was being saved"};
  if (::rename(temporary.path.c_str(), target.c_str()) != 0) {
    failWith("cannot put the new file in place of the old", errno);
  }
  temporary.path.clear();
  reachedStep(detail::SaveStep::AfterRename, newStat.st_size);

  SaveResult result;
  result.ok = true;
  result.stamp = stampOf(newStat);
  result.stamp.linkDevice = link.linkDevice;
  result.stamp.linkInode = link.linkInode;
  // Without this the rename itself might not survive a crash.
  const Descriptor directory(openRetrying(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (directory.get() < 0 || (::fsync(directory.get()) != 0 && errno != EINVAL)) {
    result.message = "save " + shownName(path) +
                     ": saved, but the folder could not be flushed: " + std::strerror(errno);
  }
  return result;
}

}  // namespace

FileStamp StampFile(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return {};
  FileStamp stamp = stampOf(st);
  StampLink(path, stamp);
  return stamp;
}

void RemoveAbandonedSaves(const std::string& path) {
  std::string target = path;
  struct stat st {};
  if (::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
    char* resolved = ::realpath(path.c_str(), nullptr);
    if (resolved == nullptr) return;
    target = resolved;
    std::free(resolved);
  }
  std::string folder;
  std::string_view name;
  splitPath(target, folder, name);
  removeAbandoned(folder, name);
}

void StampLink(const std::string& path, FileStamp& stamp) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
    stamp.linkDevice = static_cast<std::int64_t>(st.st_dev);
    stamp.linkInode = static_cast<std::int64_t>(st.st_ino);
  } else {
    stamp.linkDevice = stamp.linkInode = 0;
  }
}

FileStamp StampDescriptor(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return {};
  return stampOf(st);
}

SaveResult SaveFloor(const std::string& path, const CellRows& rows, const FileStamp& expected,
                     bool overwrite) {
  try {
    return save(path, rows, expected, overwrite);
  } catch (const SaveError& error) {
    SaveResult result;
    result.message = "save " + shownName(path) + ": " + error.reason;
    return result;
  } catch (const std::bad_alloc&) {
    SaveResult result;
    result.message = "save " + shownName(path) + ": out of memory";
    return result;
  } catch (const std::exception& error) {
    SaveResult result;
    result.message = "save " + shownName(path) + ": " + error.what();
    return result;
  }
}

const std::int8_t* ByteRowsCells::Cells(std::int64_t y, std::int64_t& count) const {
  const quadtree::ByteRows::Row row = rows_.row(y);
  count = row.count;
  return row.cells;
}

void ByteRowsCells::Row(std::int64_t y, std::vector<std::int8_t>& cells) const {
  const quadtree::ByteRows::Row row = rows_.row(y);
  cells.assign(row.begin(), row.end());
}

void QuadtreeCells::Row(std::int64_t y, std::vector<std::int8_t>& cells) const {
  const std::int64_t width = std::max<std::int64_t>(tree_.width, 0);
  cells.resize(static_cast<std::size_t>(width));
  std::int64_t length = width;
  tree_.VisitLeaves(0, y, width, y + 1, [&](const quadtree::LeafArea& leaf) {
    const std::int64_t x0 = std::max<std::int64_t>(leaf.x, 0);
    const std::int64_t x1 = std::min(leaf.x + leaf.width, width);
    if (leaf.value < 0) {
      length = std::min(length, x0);
    } else if (x1 > x0) {
      std::memset(cells.data() + x0, static_cast<int>(leaf.value),
                  static_cast<std::size_t>(x1 - x0));
    }
  });
  cells.resize(static_cast<std::size_t>(length));
}

void detail::SetSaveStepHook(SaveStepHook hook) { saveStepHook = hook; }

}  // namespace qtree::floor
