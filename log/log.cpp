#include "log/log.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace qtree::log {
namespace {

constexpr std::size_t kBufferSize = 1 << 16;
static_assert(kMaxRoomBytes <= kBufferSize);

// Constant-initialised, so it is ready before any constructor runs and
// reaching it costs no guard check on the path taken once per floor cell.
// The test seams live on the heap behind plain pointers for the same reason.
struct State {
  std::array<char, kBufferSize> buffer{};
  std::size_t used = 0;
  // The prefix changes at most once a second, so it is formatted once per
  // second and copied for every other line.
  std::time_t prefixTime = -1;
  std::array<char, kPrefixBytes + 1> prefix{};
  std::function<std::time_t()>* clock = nullptr;
  std::function<void(std::string_view)>* sink = nullptr;
};

constinit State theState;

State& state() { return theState; }

// Lines come from the loop's thread and from a floor file read beside it. One lock keeps each
// line whole and every byte written once: ReserveLines takes it and CommitLines lets it go, so
// that no flush sends room half written or counts it twice.
constinit std::mutex theLock;

// A Bulk holds back only its own thread's lines: another thread's line outside a Bulk is written
// at once, with whatever the buffer holds before it.
constinit thread_local int bulkDepth = 0;

void writeAll(std::string_view bytes) {
  State& s = state();
  if (s.sink != nullptr) {
    (*s.sink)(bytes);
    return;
  }
  while (!bytes.empty()) {
    ssize_t n = ::write(STDERR_FILENO, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return;  // standard error is gone; there is nowhere to report it
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
}

void flushBuffer() {
  State& s = state();
  if (s.used == 0) return;
  writeAll(std::string_view(s.buffer.data(), s.used));
  s.used = 0;
}

void append(std::string_view bytes) {
  State& s = state();
  while (!bytes.empty()) {
    if (s.used == s.buffer.size()) flushBuffer();
    std::size_t n = std::min(bytes.size(), s.buffer.size() - s.used);
    std::memcpy(s.buffer.data() + s.used, bytes.data(), n);
    s.used += n;
    bytes.remove_prefix(n);
  }
}

std::string_view currentPrefix(State& s) {
  const std::time_t now = s.clock != nullptr ? (*s.clock)() : std::time(nullptr);
  if (now != s.prefixTime) {
    std::tm local{};
    localtime_r(&now, &local);
    std::strftime(s.prefix.data(), s.prefix.size(), "%Y/%m/%d %H:%M:%S ", &local);
    s.prefixTime = now;
  }
  return std::string_view(s.prefix.data(), kPrefixBytes);
}

void appendLine(std::initializer_list<std::string_view> parts) {
  State& s = state();
  const std::string_view prefix = currentPrefix(s);
  std::size_t size = prefix.size() + 1;
  char last = '\0';
  for (std::string_view part : parts) {
    size += part.size();
    if (!part.empty()) last = part.back();
  }
  if (s.used + size > s.buffer.size()) flushBuffer();
  if (size <= s.buffer.size()) {
    // The common case, one line per floor cell: copy straight in.
    char* out = s.buffer.data() + s.used;
    std::memcpy(out, prefix.data(), kPrefixBytes);  // a fixed size: two moves, no call
    out += kPrefixBytes;
    for (std::string_view part : parts) out = std::copy(part.begin(), part.end(), out);
    if (last != '\n') *out++ = '\n';
    s.used = static_cast<std::size_t>(out - s.buffer.data());
  } else {
    append(prefix);
    for (std::string_view part : parts) append(part);
    if (last != '\n') append("\n");
  }
  if (bulkDepth == 0) flushBuffer();
}

}  // namespace

void Println(std::string_view message) {
  const std::lock_guard<std::mutex> lock(theLock);
  appendLine({message});
}

void PrintParts(std::initializer_list<std::string_view> parts) {
  const std::lock_guard<std::mutex> lock(theLock);
  appendLine(parts);
}

void FatalParts(std::initializer_list<std::string_view> parts) {
  // Held to the end: no other thread's line follows this one.
  theLock.lock();
  appendLine(parts);
  flushBuffer();
  std::_Exit(1);
}

void Flush() {
  const std::lock_guard<std::mutex> lock(theLock);
  flushBuffer();
}

LineRoom ReserveLines(std::size_t bytes) {
  theLock.lock();
  State& s = state();
  if (s.used + std::min(bytes, kMaxRoomBytes) > s.buffer.size()) flushBuffer();
  return {s.buffer.data() + s.used, currentPrefix(s)};
}

void CommitLines(const char* end) {
  State& s = state();
  s.used = static_cast<std::size_t>(end - s.buffer.data());
  if (bulkDepth == 0) flushBuffer();
  theLock.unlock();
}

Bulk::Bulk() { ++bulkDepth; }

Bulk::~Bulk() {
  if (--bulkDepth == 0) Flush();
}

bool DiscardsOutput() {
  {
    const std::lock_guard<std::mutex> lock(theLock);
    if (state().sink != nullptr) return false;
  }
  struct stat err {};
  struct stat null {};
  return ::fstat(STDERR_FILENO, &err) == 0 && ::stat("/dev/null", &null) == 0 &&
         err.st_dev == null.st_dev && err.st_ino == null.st_ino;
}

void SetClockForTesting(std::function<std::time_t()> clock) {
  const std::lock_guard<std::mutex> lock(theLock);
  delete state().clock;
  state().clock = clock ? new std::function<std::time_t()>(std::move(clock)) : nullptr;
  state().prefixTime = -1;
}

void SetSinkForTesting(std::function<void(std::string_view)> sink) {
  const std::lock_guard<std::mutex> lock(theLock);
  flushBuffer();
  delete state().sink;
  state().sink = sink ? new std::function<void(std::string_view)>(std::move(sink)) : nullptr;
}

}  // namespace qtree::log
