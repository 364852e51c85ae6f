// Runs a command and reports what it cost, from wait4: wall, user and system time in seconds to
// the microsecond (the CPU of all its threads) and its peak resident memory in MB. /usr/bin/time
// rounds CPU to 10 ms, too coarse to compare start-ups of a few tenths of a second.
//
//   bench_run_timed [-e <stderr file>] <command> [args...]
//   -> wall_s 0.412301 user_s 0.350112 sys_s 0.061004 peak_MB 33.1
//
// Standard error of the command goes to /dev/null unless -e names a file for it; standard
// output is left alone. Exits with the command's status.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>

namespace {

double seconds(const timeval& t) {
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
  const char* errorFile = "/dev/null";
  int first = 1;
  if (argc > 2 && std::strcmp(argv[1], "-e") == 0) {
    errorFile = argv[2];
    first = 3;
  }
  if (first >= argc) {
    std::fprintf(stderr, "usage: %s [-e <stderr file>] <command> [args...]\n", argv[0]);
    return 2;
  }
  const auto start = std::chrono::steady_clock::now();
  const pid_t child = ::fork();
  if (child < 0) {
    std::perror("fork");
    return 2;
  }
  if (child == 0) {
    const int fd = ::open(errorFile, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0 || ::dup2(fd, 2) < 0) _exit(127);
    ::execvp(argv[first], argv + first);
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  if (::wait4(child, &status, 0, &usage) < 0) {
    std::perror("wait4");
    return 2;
  }
  const double wall =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("wall_s %.6f user_s %.6f sys_s %.6f peak_MB %.1f\n", wall, seconds(usage.ru_utime),
              seconds(usage.ru_stime), static_cast<double>(usage.ru_maxrss) / 1024.0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
