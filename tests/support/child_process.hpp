// For tests that must change what only a process of its own may (its user, its mounts): runs
// a function in a forked child and hands back its exit status and what it wrote.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <string>

namespace qtree::testing_support {

struct ChildOutcome {
  int status = -1;  // the exit status, or 1000 + the signal that ended it
  std::string said;
};

// Runs `child` in a forked process, handing it the write end of a pipe; its return value is the
// exit status.
inline ChildOutcome inChild(const std::function<int(int out)>& child) {
  int ends[2];
  if (::pipe(ends) != 0) return {};
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(ends[0]);
    ::_exit(child(ends[1]));
  }
  ::close(ends[1]);
  ChildOutcome outcome;
  char buffer[4096];
  for (ssize_t n; (n = ::read(ends[0], buffer, sizeof buffer)) != 0;) {
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) break;
    outcome.said.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(ends[0]);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : 1000 + WTERMSIG(status);
  return outcome;
}

// Writes `text` to the pipe a child was handed.
inline void tell(int out, const std::string& text) {
  (void)!::write(out, text.data(), text.size());
}

}  // namespace qtree::testing_support
