// Frame timings for the frame-timing benchmark (bench/frame_timing.sh).
//
// When the environment variable QUADTREE_FRAME_LOG names a file, the loop
// writes one line per frame into it: the frame's number, when its work began
// (seconds on the loop's clock), the ticks it ran and how long its work and
// swap took (milliseconds). Lines are written in whole batches, so a process
// ended by a signal leaves only whole lines. Without the variable the loop
// pays one test per frame.
//
// The variable is ignored by a process running with privileges it was not
// started with (setuid or setgid, or given file capabilities): a copy
// installed setuid root would otherwise let any user overwrite any file as
// root.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace qtree::engine::detail {

class FrameLog {
 public:
  FrameLog() {
#ifdef __EMSCRIPTEN__
    // The page runs with the visitor's rights only.
    const char* path = std::getenv("QUADTREE_FRAME_LOG");
#else
    const char* path = secure_getenv("QUADTREE_FRAME_LOG");
#endif
    if (path == nullptr || *path == '\0') return;
    file_ = std::fopen(path, "w");
    if (file_ == nullptr) return;
    // Large enough that only the explicit flushes below write.
    std::setvbuf(file_, nullptr, _IOFBF, 1 << 16);
    std::fputs("frame began_s ticks busy_ms\n", file_);
  }
  ~FrameLog() {
    if (file_ != nullptr) std::fclose(file_);
  }
  FrameLog(const FrameLog&) = delete;
  FrameLog& operator=(const FrameLog&) = delete;

  bool On() const { return file_ != nullptr; }

  // `began` counts from the loop's start, `busy` is the frame's own work and
  // swap; both in seconds.
  void Add(std::int64_t frame, double began, std::int64_t ticks, double busy) {
    std::fprintf(file_, "%lld %.6f %lld %.3f\n", static_cast<long long>(frame), began,
                 static_cast<long long>(ticks), busy * 1e3);
    if (frame % 64 == 63) std::fflush(file_);
  }

 private:
  std::FILE* file_ = nullptr;
};

}  // namespace qtree::engine::detail
