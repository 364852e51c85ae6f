/*
 * Runs a program as a child process and collects its standard output and error through two pipes.
 * The constructor starts it, Wait alternates between reading the pipes and asking whether the
 * child has ended, and the destructor kills and reaps a child that was not waited for to its end.
 * Run joins these steps into one call.
 */
#include "tests/e2e/process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>

namespace qtree::e2e {

Process::Process(const std::string& executable, const ProcessOptions& options) {
  int out[2], err[2];
  // Close-on-exec drops the original pipe ends in the new program; the copies dup2 makes lack the
  // flag and stay open.
  if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) return;
  pid_ = fork();
  if (pid_ == 0) {
    dup2(out[1], STDOUT_FILENO);
    dup2(err[1], STDERR_FILENO);
    if (!options.workingDirectory.empty() && chdir(options.workingDirectory.c_str()) != 0)
      _exit(126);
    for (const std::string& name : options.unsetEnvironment) unsetenv(name.c_str());
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(executable.c_str()));
    for (const std::string& a : options.args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(executable.c_str(), argv.data());
    _exit(127);
  }
  // The parent must give up its write ends, or reading would never reach the end of a stream.
  close(out[1]);
  close(err[1]);
  outFd_ = out[0];
  errFd_ = err[0];
  fcntl(outFd_, F_SETFL, O_NONBLOCK);
  fcntl(errFd_, F_SETFL, O_NONBLOCK);
}

Process::~Process() {
  if (pid_ > 0 && !status_) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  if (outFd_ >= 0) close(outFd_);
  if (errFd_ >= 0) close(errFd_);
}

void Process::drain(bool block) {
  pollfd fds[2] = {{outFd_, POLLIN, 0}, {errFd_, POLLIN, 0}};
  std::string* sinks[2] = {&out_, &err_};
  while (poll(fds, 2, block ? 20 : 0) > 0) {
    bool any = false;
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP))) continue;
      char buffer[65536];
      const ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        sinks[i]->append(buffer, static_cast<std::size_t>(n));
        any = true;
      } else if (n == 0) {
        fds[i].fd = -1;  // end of this stream
      }
    }
    if (!any) break;
  }
}

// Reading while waiting keeps a child with much output from blocking on a full pipe. On a timeout
// the result is empty and the child keeps running.
std::optional<int> Process::Wait(double seconds) {
  if (status_) return status_;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (std::chrono::steady_clock::now() < deadline) {
    drain(true);  // waits up to 20 ms for output, which also paces this loop
    int raw = 0;
    if (waitpid(pid_, &raw, WNOHANG) == pid_) {
      // A child ended by a signal reports 128 plus its number, as shells do: SIGKILL, 9, gives
      // 137.
      status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
      drain(false);
      return status_;
    }
  }
  return std::nullopt;
}

const std::string& Process::Stdout() {
  drain(false);
  return out_;
}

const std::string& Process::Stderr() {
  drain(false);
  return err_;
}

Result Run(const std::string& executable, const ProcessOptions& options) {
  Process p(executable, options);
  Result r;
  // After 30 seconds without an exit the status is -1, and p's destructor kills the child.
  r.status = p.Wait(30).value_or(-1);
  r.out = p.Stdout();
  r.err = p.Stderr();
  return r;
}

}  // namespace qtree::e2e
