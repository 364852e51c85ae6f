// Worker: one job at a time beside the game's loop, its result collected by the loop.
//
// The loop's thread starts a job with what it needs already copied out of the game's records (the
// job must touch nothing the loop goes on changing) and polls once a tick; the result moves back in
// that tick. Only the loop's thread calls a Worker's members. A job's progress, when it reports
// any, goes through an atomic the job and the loop share. The browser build has one thread: there
// Start runs the job at once, and the next Poll gives its result.
//
//   Worker<SaveResult> saver;
//   saver.Start([snapshot = std::move(snapshot)] { return WriteFloorFile(snapshot); });
//   if (auto done = saver.Poll()) Show(*done);   // once a tick
#pragma once

#include <atomic>
#include <functional>
#include <optional>
#include <utility>

#ifndef __EMSCRIPTEN__
#include <thread>
#endif

namespace qtree {

template <class Result>
class Worker {
 public:
  Worker() = default;
  Worker(const Worker&) = delete;
  Worker& operator=(const Worker&) = delete;
  // A job still running is waited for: its result is dropped, the thread never outlives us.
  ~Worker() { Wait(); }

  // Started and its result not yet collected.
  bool Busy() const { return busy_; }
  // Started and ended: the next Poll gives its result.
  bool Done() const { return busy_ && done_.load(std::memory_order_acquire); }
  // Starts `job`; only when not Busy(). Throws what std::thread throws when no thread can start.
  void Start(std::function<Result()> job) {
    busy_ = true;
    done_.store(false, std::memory_order_relaxed);
#ifdef __EMSCRIPTEN__
    result_ = job();
    done_.store(true, std::memory_order_release);
#else
    try {
      thread_ = std::thread([this, job = std::move(job)] {
        result_ = job();
        done_.store(true, std::memory_order_release);
      });
    } catch (...) {
      busy_ = false;
      throw;
    }
#endif
  }
  // The result, taken, once the job has ended; nullopt while it runs or when there is none.
  std::optional<Result> Poll() {
    if (!busy_ || !done_.load(std::memory_order_acquire)) return std::nullopt;
    return collect();
  }
  // Waits for the job to end and takes its result; nullopt when there is none.
  std::optional<Result> Wait() {
    if (!busy_) return std::nullopt;
    return collect();
  }

 private:
  std::optional<Result> collect() {
#ifndef __EMSCRIPTEN__
    if (thread_.joinable()) thread_.join();
#endif
    busy_ = false;
    std::optional<Result> out = std::move(result_);
    result_.reset();
    return out;
  }

  bool busy_ = false;
  std::atomic<bool> done_{false};
  std::optional<Result> result_;
#ifndef __EMSCRIPTEN__
  std::thread thread_;
#endif
};

}  // namespace qtree
