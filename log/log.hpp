// The program's two kinds of line on standard error.
//
// A standard line is "YYYY/MM/DD HH:MM:SS " (local time) + message + a line
// feed when the message lacks one. A fatal line is a standard line whose
// message is its parts joined with nothing between them; the process then
// exits with status 1 at once, without running destructors or atexit work.
//
// Lines are collected in one process-wide buffer and written to standard
// error when the buffer fills, when a line is written outside a Bulk scope,
// before a fatal exit and when the outermost Bulk scope ends. Output is never
// reordered relative to other lines of this module. Any thread may write lines
// (a floor file read beside the game's loop writes its own): each comes out
// whole, in the order the threads wrote them.
//
//   qtree::log::Println("hello");                 // 2024/03/05 14:07:09 hello
//   { qtree::log::Bulk bulk; for (...) qtree::log::Println(...); }  // one flush
//   qtree::log::Fatal("Error while opening configuration file: ", why);
#pragma once

#include <cstddef>
#include <ctime>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>

namespace qtree::log {

// Writes one standard logger line.
void Println(std::string_view message);

// Writes one standard logger line from parts joined with nothing between them.
void PrintParts(std::initializer_list<std::string_view> parts);

// Writes the fatal-error line and ends the process with status 1.
[[noreturn]] void FatalParts(std::initializer_list<std::string_view> parts);

template <typename... Parts>
[[noreturn]] void Fatal(const Parts&... parts) {
  FatalParts({std::string_view(parts)...});
}

// Writes whatever is buffered.
void Flush();

// Whether lines are thrown away unread: standard error is /dev/null (the same device and inode)
// and no test sink takes them. Callers that would format many lines may then skip them; nothing
// anyone can observe changes. Fatal lines are written all the same.
bool DiscardsOutput();

// Bytes of the standard prefix "YYYY/MM/DD HH:MM:SS ".
inline constexpr std::size_t kPrefixBytes = 20;
// The most room that ReserveLines gives at once.
inline constexpr std::size_t kMaxRoomBytes = 1 << 15;

// Room at the end of the line buffer, for a loop that writes millions of
// short lines in place (one line per floor cell) instead of line by line.
struct LineRoom {
  char* begin;              // write whole lines from here on
  std::string_view prefix;  // the standard prefix for now, kPrefixBytes long
};

// Gives room for `bytes` bytes (at most kMaxRoomBytes), flushing first when
// the buffer lacks it. Write whole standard lines into it, each the prefix,
// the message and a line feed, then hand the end of what was written to
// CommitLines before any other line is written: other threads' lines wait
// until then.
LineRoom ReserveLines(std::size_t bytes);
void CommitLines(const char* end);

// While at least one Bulk of this thread is alive, its lines stay in the
// buffer until it fills; the thread's last Bulk to end flushes. Use it around
// loops that log line after line.
class Bulk {
 public:
  Bulk();
  ~Bulk();
  Bulk(const Bulk&) = delete;
  Bulk& operator=(const Bulk&) = delete;
};

// Test seams: the clock gives seconds since the epoch (formatted as local
// time); the sink receives flushed bytes instead of standard error. Passing
// empty functions restores the defaults.
void SetClockForTesting(std::function<std::time_t()> clock);
void SetSinkForTesting(std::function<void(std::string_view)> sink);

}  // namespace qtree::log
