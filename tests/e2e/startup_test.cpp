// How the real quadtree executable starts: as itself, in one exec, whatever privileges it was
// installed with.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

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

// A copy installed setuid root and run by an ordinary user must not write where the user's
// QUADTREE_FRAME_LOG points. Without a display the run ends at start-up, after the frame log
// was opened, so no window is needed. glibc's secure mode drops only its own list of variables
// (LD_*, TMPDIR and the like), so the variable does reach the program; the plain copy shows
// that the same run writes the log when the variable counts.
TEST_F(StartupTest, SetuidCopyIgnoresTheFrameLogVariable) {
  if (geteuid() != 0) {
    GTEST_SKIP() << "needs root: to own a setuid copy and to run it as the user nobody";
  }
  if (access("/usr/bin/setpriv", X_OK) != 0) {
    GTEST_SKIP() << "needs setpriv (util-linux)";
  }
  struct statvfs mount = {};
  ASSERT_EQ(statvfs(dir.c_str(), &mount), 0);
  if ((mount.f_flag & ST_NOSUID) != 0) {
    GTEST_SKIP() << dir << " is on a file system mounted nosuid";
  }
  const auto readable = fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                        fs::perms::others_read;
  fs::permissions(dir, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                           fs::perms::others_read | fs::perms::others_exec);
  std::ofstream(dir / "config.json") << R"({"NumTileX": 20, "NumTileY": 15, "TileSize": 16,
    "NumCharacterAnimImages": 4, "NumFramePerCharacterAnimImage": 5, "NumTileForDebug": 5,
    "CameraMode": 1, "FloorKind": 0})";
  fs::permissions(dir / "config.json", readable);

  const std::string kept = "root's own lines\n";
  struct Case {
    const char* name;
    bool setuid;
    fs::perms logPerms;  // the log file's mode: nobody may write it only in the plain case
    bool written;
  };
  for (const Case& c : {Case{"plain", false, readable | fs::perms::others_write, true},
                        Case{"setuid", true, readable, false}}) {
    SCOPED_TRACE(c.name);
    const fs::path copy = dir / (std::string("quadtree-") + c.name);
    fs::copy_file(exe, copy);
    if (c.setuid) {
      ASSERT_EQ(chmod(copy.c_str(), 04755), 0);
    }
    const fs::path log = dir / (std::string(c.name) + ".frames");
    std::ofstream(log) << kept;
    fs::permissions(log, c.logPerms);
    const Result got =
        e2e::Run("/usr/bin/env",
                 {{"QUADTREE_FRAME_LOG=" + log.string(), "/usr/bin/setpriv", "--reuid=nobody",
                   "--regid=nogroup", "--clear-groups", copy.string(), "-config", "config.json"},
                  dir.string(),
                  {"DISPLAY", "WAYLAND_DISPLAY"}});
    EXPECT_EQ(got.status, 1);
    EXPECT_NE(got.err.find("cannot connect to the window system"), std::string::npos) << got.err;
    std::stringstream text;
    text << std::ifstream(log).rdbuf();
    if (c.written) {
      EXPECT_EQ(text.str(), "frame began_s ticks busy_ms\n");
    } else {
      EXPECT_EQ(text.str(), kept);
    }
  }
}

// A copy installed setuid root and run by nobody reads only what nobody may: a floor file that
// only root may read fails to open, and none of its characters reach the reader's lines; a
// configuration only root may read is not read either. The plain copy run by root reads both, so
// the files themselves are sound.
TEST_F(StartupTest, SetuidCopyReadsOnlyWhatTheUserWhoRanItMay) {
  if (geteuid() != 0) {
    GTEST_SKIP() << "needs root: to own a setuid copy and to run it as the user nobody";
  }
  if (access("/usr/bin/setpriv", X_OK) != 0) {
    GTEST_SKIP() << "needs setpriv (util-linux)";
  }
  struct statvfs mount = {};
  ASSERT_EQ(statvfs(dir.c_str(), &mount), 0);
  if ((mount.f_flag & ST_NOSUID) != 0) {
    GTEST_SKIP() << dir << " is on a file system mounted nosuid";
  }
  fs::permissions(dir, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                           fs::perms::others_read | fs::perms::others_exec);
  const std::string settings = R"({"NumTileX": 20, "NumTileY": 15, "TileSize": 16,
    "NumCharacterAnimImages": 4, "NumFramePerCharacterAnimImage": 5, "NumTileForDebug": 5,
    "CameraMode": 1, "FloorKind": 1, "FloorFile": "secret.txt"})";
  std::ofstream(dir / "config.json") << settings;
  std::ofstream(dir / "secret-config.json") << settings;
  std::ofstream(dir / "secret.txt") << "7\n";
  fs::permissions(dir / "config.json", fs::perms::owner_read | fs::perms::owner_write |
                                           fs::perms::group_read | fs::perms::others_read);
  fs::permissions(dir / "secret-config.json", fs::perms::owner_read | fs::perms::owner_write);
  fs::permissions(dir / "secret.txt", fs::perms::owner_read | fs::perms::owner_write);
  const fs::path copy = dir / "quadtree-setuid";
  fs::copy_file(exe, copy);
  ASSERT_EQ(chmod(copy.c_str(), 04755), 0);
  fs::permissions(dir / "quadtree-setuid", fs::perms::set_uid | fs::perms::owner_all |
                                               fs::perms::group_read | fs::perms::group_exec |
                                               fs::perms::others_read | fs::perms::others_exec);

  const std::vector<std::string> asNobody = {"/usr/bin/setpriv", "--reuid=nobody",
                                             "--regid=nogroup", "--clear-groups"};
  struct Case {
    const char* name;
    bool byNobody;
    const char* config;
    const char* said;  // in the one fatal line; nullptr: the floor is read
  };
  for (const Case& c :
       {Case{"root-only floor", true, "config.json", "secret.txt: Permission denied"},
        Case{"root-only configuration", true, "secret-config.json",
             "secret-config.json: Permission denied"},
        Case{"root itself", false, "config.json", nullptr}}) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args = c.byNobody ? asNobody : std::vector<std::string>{};
    args.insert(args.end(), {copy.string(), "-config", c.config});
    const std::string program = args.front();
    args.erase(args.begin());
    const Result got = e2e::Run(program, {args, dir.string(), {"DISPLAY", "WAYLAND_DISPLAY"}});
    EXPECT_EQ(got.status, 1);
    const bool floorRead =
        got.err.find("'7'") != std::string::npos || got.err.find(" 7 ") != std::string::npos;
    if (c.said != nullptr) {
      EXPECT_NE(got.err.find(c.said), std::string::npos) << got.err;
      EXPECT_EQ(std::count(got.err.begin(), got.err.end(), '\n'), 1) << got.err;
      EXPECT_FALSE(floorRead) << got.err;
    } else {
      EXPECT_TRUE(floorRead) << got.err;
      EXPECT_NE(got.err.find("cannot connect to the window system"), std::string::npos) << got.err;
    }
  }
}

}  // namespace
}  // namespace qtree::e2e
