// How the real quadtree executable starts: as itself, in one exec, whatever privileges it was
// installed with.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "tests/e2e/process.hpp"

namespace qtree::e2e {
namespace {

namespace fs = std::filesystem;

const std::string exe = QUADTREE_EXE;

std::string usage(const std::string& program) {
  return "Usage of " + program +
         ":\n  -config string\n    \tselect configuration file (default \"config.json\")\n";
}

class StartupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "startup_test.XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir = pattern;
  }
  void TearDown() override { fs::remove_all(dir); }
  fs::path dir;
};

// The floor file is a pipe, so the program waits in the floor reader, well past any start-up
// step, until this test writes the floor: its name is then looked up while it runs.
TEST_F(StartupTest, RunsUnderItsOwnName) {
  const fs::path fifo = dir / "floor.txt";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  std::ofstream(dir / "config.json") << R"({"NumTileX": 20, "NumTileY": 15, "TileSize": 16,
    "NumCharacterAnimImages": 4, "NumFramePerCharacterAnimImage": 5, "NumTileForDebug": 5,
    "CameraMode": 1, "FloorKind": 1, "FloorFile": "floor.txt"})";
  Process program(exe, {{}, dir.string(), {"DISPLAY", "WAYLAND_DISPLAY"}});
  // The write end opens once the program has opened the read end; until then the program
  // is given a moment at a time, up to its deadline, and must not have ended.
  int writer = -1;
  for (int tries = 0; writer < 0 && tries < 600; ++tries) {
    writer = open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (writer < 0) {
      ASSERT_FALSE(program.Wait(0.05).has_value()) << program.Stderr();
    }
  }
  ASSERT_GE(writer, 0);
  fcntl(writer, F_SETFL, 0);
  std::ifstream commFile("/proc/" + std::to_string(program.Pid()) + "/comm");
  std::string comm;
  std::getline(commFile, comm);
  EXPECT_EQ(comm, fs::path(exe).filename().string().substr(0, 15));
  ASSERT_EQ(write(writer, "12\n", 3), 3);
  close(writer);
  // Without a display the run ends right after start-up.
  EXPECT_EQ(program.Wait(30), 1);
}

TEST_F(StartupTest, ExecutesOnce) {
  if (access("/usr/bin/strace", X_OK) != 0) {
    GTEST_SKIP() << "needs strace (scripts/deps.sh --test installs it)";
  }
  const fs::path log = dir / "execve.log";
  // LeakSanitizer cannot run under ptrace and would fail a sanitizer build's traced run; env
  // itself runs before strace, so it is not among the traced executions.
  const Result got =
      e2e::Run("/usr/bin/env", {{"ASAN_OPTIONS=detect_leaks=0", "/usr/bin/strace", "-f", "-qq",
                                 "-e", "trace=execve", "-o", log.string(), exe, "-help"},
                                dir.string(),
                                {}});
  ASSERT_EQ(got.status, 0) << got.err;
  std::ifstream in(log);
  int execs = 0;
  for (std::string line; std::getline(in, line);) execs += line.find("execve(") != line.npos;
  EXPECT_EQ(execs, 1);
}

// Installed with a file capability, the program runs in glibc's secure mode, which drops
// environment settings; run by an ordinary user it must still just print its usage.
TEST_F(StartupTest, CopyWithCapabilityRunByOrdinaryUserPrintsUsage) {
  if (geteuid() != 0) {
    GTEST_SKIP() << "needs root: to set a file capability and to run as the user nobody";
  }
  if (access("/usr/sbin/setcap", X_OK) != 0 || access("/usr/bin/setpriv", X_OK) != 0) {
    GTEST_SKIP() << "needs setcap and setpriv (scripts/deps.sh --test installs them)";
  }
  // nobody must reach the copy: a directory of its own that everyone may enter.
  fs::permissions(dir, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                           fs::perms::others_read | fs::perms::others_exec);
  const fs::path copy = dir / "quadtree";
  fs::copy_file(exe, copy);
  const Result setcap =
      e2e::Run("/usr/sbin/setcap", {{"cap_net_bind_service+ep", copy.string()}, "", {}});
  if (setcap.status != 0) {
    GTEST_SKIP() << "this file system takes no file capabilities: " << setcap.err;
  }
  const Result got =
      e2e::Run("/usr/bin/setpriv",
               {{"--reuid=nobody", "--regid=nogroup", "--clear-groups", copy.string(), "-help"},
                "/",
                {"DISPLAY", "WAYLAND_DISPLAY"}});
  EXPECT_EQ(got.status, 0);
  EXPECT_EQ(got.err, usage(copy.string()));
}

}  // namespace
}  // namespace qtree::e2e
