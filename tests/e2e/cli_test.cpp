// The real quadtree executable run from the command line: help, malformed
// command lines and configuration failures, each with its exact standard
// error and exit status, and never a window.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

extern char** environ;

namespace qtree::e2e {
namespace {

namespace fs = std::filesystem;

struct Outcome {
  int status = -1;
  std::string out, err;
};

// Runs the executable with `args` after argv[0] in `directory`, without a
// display, and collects its output until it ends (or kills it after a
// deadline, reporting status -1).
Outcome run(const std::string& argv0, const std::vector<std::string>& args,
            const fs::path& directory) {
  std::vector<std::string> env;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string_view entry(*e);
    if (!entry.starts_with("DISPLAY=") && !entry.starts_with("WAYLAND_DISPLAY=")) {
      env.emplace_back(entry);
    }
  }
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::vector<std::string> argStore{argv0};
  argStore.insert(argStore.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& a : argStore) argv.push_back(a.data());
  argv.push_back(nullptr);

  int outPipe[2], errPipe[2];
  if (pipe2(outPipe, O_CLOEXEC) != 0 || pipe2(errPipe, O_CLOEXEC) != 0) return {};
  const std::string dir = directory.string();
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(outPipe[1], STDOUT_FILENO);
    dup2(errPipe[1], STDERR_FILENO);
    if (chdir(dir.c_str()) == 0) execve(QUADTREE_EXE, argv.data(), envp.data());
    _exit(127);
  }
  close(outPipe[1]);
  close(errPipe[1]);

  Outcome outcome;
  pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
  std::string* sinks[2] = {&outcome.out, &outcome.err};
  int open = 2;
  bool timedOut = false;
  while (open > 0) {
    const int ready = poll(fds, 2, 30000);
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) {
      timedOut = true;
      break;
    }
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char buffer[4096];
      const ssize_t got = read(fds[i].fd, buffer, sizeof buffer);
      if (got > 0) {
        sinks[i]->append(buffer, static_cast<std::size_t>(got));
      } else if (got == 0 || errno != EINTR) {
        close(fds[i].fd);
        fds[i].fd = -1;
        --open;
      }
    }
  }
  for (const pollfd& p : fds) {
    if (p.fd >= 0) close(p.fd);
  }
  if (timedOut) kill(pid, SIGKILL);
  int wstatus = 0;
  while (waitpid(pid, &wstatus, 0) < 0 && errno == EINTR) {
  }
  if (!timedOut)
    outcome.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
  return outcome;
}

const std::string exe = QUADTREE_EXE;

std::string usage() {
  return "Usage of " + exe +
         ":\n  -config string\n    \tselect configuration file (default \"config.json\")\n";
}

// One fatal-error line: local date and time, a blank, the message.
std::string fatalLine(const std::string& messageRegex) {
  return "[0-9]{4}/[0-9]{2}/[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} " + messageRegex + "\n";
}

constexpr const char* valid = R"({"NumTileX": 20, "NumTileY": 15, "TileSize": 16,
  "NumCharacterAnimImages": 4, "NumFramePerCharacterAnimImage": 5, "NumTileForDebug": 5,
  "CameraMode": 1, "FloorKind": 0})";

struct Case {
  const char* name;
  std::vector<std::string> args;
  std::map<std::string, std::string> files;  // written in the working directory
  int status;
  std::string err;         // the exact standard error, or
  std::string errPattern;  // a regular expression the whole of it matches
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class CommandLineTest : public ::testing::TestWithParam<Case> {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "cli_test.XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir = pattern;
  }
  void TearDown() override { fs::remove_all(dir); }
  fs::path dir;
};

TEST_P(CommandLineTest, ExitsWithItsStatusAndMessage) {
  const Case& c = GetParam();
  for (const auto& [name, content] : c.files) std::ofstream(dir / name) << content;
  const Outcome got = run(exe, c.args, dir);
  EXPECT_EQ(got.status, c.status);
  if (c.errPattern.empty()) {
    EXPECT_EQ(got.err, c.err);
  } else {
    EXPECT_THAT(got.err, ::testing::MatchesRegex(c.errPattern));
  }
  EXPECT_EQ(got.out, "");
}

const std::string opening = "Error while opening configuration file: ";
const std::string reading = "Error while reading configuration file: ";

INSTANTIATE_TEST_SUITE_P(
    Cases, CommandLineTest,
    ::testing::Values(
        Case{"Help", {"-help"}, {{"config.json", valid}}, 0, usage(), ""},
        Case{"H", {"-h"}, {}, 0, usage(), ""},
        Case{"HelpTwoDashes", {"--help"}, {}, 0, usage(), ""},
        Case{"UnknownOption", {"-x"}, {}, 2, "flag provided but not defined: -x\n" + usage(), ""},
        Case{"ConfigWithoutValue",
             {"-config"},
             {},
             2,
             "flag needs an argument: -config\n" + usage(),
             ""},
        Case{"ThreeDashes", {"---x"}, {}, 2, "bad flag syntax: ---x\n" + usage(), ""},
        Case{"DashEquals", {"-=x"}, {}, 2, "bad flag syntax: -=x\n" + usage(), ""},
        Case{"MissingFile",
             {"-config=missing.json"},
             {},
             1,
             "",
             fatalLine(opening + "open missing\\.json: No such file or directory")},
        Case{"DefaultFileMissing",
             {},
             {},
             1,
             "",
             fatalLine(opening + "open config\\.json: No such file or directory")},
        Case{"StopsAtNonOption",
             {"extra", "-config", "other.json"},
             {{"other.json", valid}},
             1,
             "",
             fatalLine(opening + "open config\\.json: No such file or directory")},
        Case{"ValueStartingWithDash",
             {"-config", "-x"},
             {},
             1,
             "",
             fatalLine(opening + "open -x: No such file or directory")},
        Case{"EmptyValue",
             {"-config="},
             {},
             1,
             "",
             fatalLine(opening + "open : No such file or directory")},
        Case{"Directory",
             {"-config", "."},
             {},
             1,
             "",
             fatalLine(opening + "read \\.: Is a directory")},
        Case{"BadJson",
             {"--config", "bad.json"},
             {{"bad.json", R"({"NumTileX": 1,})"}},
             1,
             "",
             fatalLine(reading + "parse error at line 1, column 16: [^\n]*unexpected '\\}'[^\n]*")},
        Case{"WrongKind",
             {"-config=kind.json"},
             {{"kind.json", R"({"TileSize": 16.0})"}},
             1,
             "",
             fatalLine(reading +
                       "field TileSize: found the number 16\\.0, expected an integer written "
                       "without fraction or exponent")},
        Case{"ValidationFailure",
             {"-config", "zero.json"},
             {{"zero.json", R"({"NumTileX": 4, "NumTileY": 4, "TileSize": 16})"}},
             1,
             "",
             fatalLine(reading +
                       "NumCharacterAnimImages is 0, but it must be from 1 to TileSize \\(16\\)")},
        Case{
            "NoDisplay", {"-config", "ok.json"}, {{"ok.json", valid}}, 1, "", fatalLine("[^\n]+")}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace qtree::e2e
