// Runs a built executable as a user would: arguments, working directory and
// environment given, standard error collected, exit status reported.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

namespace qtree::e2e {

struct ProcessOptions {
  std::vector<std::string> args;              // after the program name
  std::string workingDirectory;               // empty: the current one
  std::vector<std::string> unsetEnvironment;  // variables removed for the child
};

class Process {
 public:
  Process(const std::string& executable, const ProcessOptions& options);
  ~Process();  // kills the child if it still runs
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;

  // Waits up to `seconds` for the child to end; its exit status, or nothing
  // on timeout. A child killed by a signal reports 128 + the signal.
  std::optional<int> Wait(double seconds);
  // Standard output and standard error so far (all of it after Wait).
  const std::string& Stdout();
  const std::string& Stderr();
  pid_t Pid() const { return pid_; }

 private:
  void drain(bool block);
  pid_t pid_ = -1;
  int outFd_ = -1, errFd_ = -1;
  std::string out_, err_;
  std::optional<int> status_;
};

// The result of running a command to its end (or a 30 s deadline).
struct Result {
  int status = -1;
  std::string out, err;
};
Result Run(const std::string& executable, const ProcessOptions& options);

}  // namespace qtree::e2e
