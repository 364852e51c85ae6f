#include "cmd/privileges.hpp"

#include <fcntl.h>
#include <grp.h>
#include <linux/capability.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

namespace qtree::cmd {
namespace {

constexpr uid_t kNobody = 65534;
constexpr gid_t kNogroup = 65534;

bool anyCapability() {
  __user_cap_header_struct header = {_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
  if (::syscall(SYS_capget, &header, data) != 0) return true;
  for (const auto& d : data) {
    if (d.effective != 0 || d.permitted != 0) return true;
  }
  return false;
}

// Runs `body` in a child; its exit status, or 100 + the signal that ended it.
int inChild(const std::function<int()>& body) {
  const pid_t pid = ::fork();
  if (pid == 0) std::_Exit(body());
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 100 + WTERMSIG(status);
}

// Each case puts a child of root in the state that an installed copy starts in, then drops.
// What the child exits with: 0 all held, 1 the drop failed, 2 an id is not the expected one,
// 3 a capability is left, 4 the root-only file could be opened, 9 the set-up failed.
struct Case {
  const char* name;
  std::function<bool()> setUp;
  uid_t user;
  gid_t group;
  bool rootOnlyReadable;
};

TEST(DropPrivilegesTest, LeavesOnlyWhatTheRealUserMay) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root: to start as a privileged copy would";
  const std::filesystem::path secret =
      std::filesystem::path(::testing::TempDir()) / ("privileges_test." + std::to_string(getpid()));
  std::ofstream(secret) << "root's\n";
  std::filesystem::permissions(secret, std::filesystem::perms::owner_read);

  const Case cases[] = {
      // A setuid-root copy run by nobody.
      {"setuid root", [] { return ::setresuid(kNobody, 0, 0) == 0; }, kNobody, 0, false},
      // A setgid-root copy run by nobody: the effective group is root's.
      {"setgid root",
       [] {
         return ::setgroups(0, nullptr) == 0 && ::setresgid(kNogroup, 0, 0) == 0 &&
                ::setresuid(kNobody, kNobody, kNobody) == 0;
       },
       kNobody, kNogroup, false},
      // A copy with file capabilities run by nobody: the user does not change, the
      // capabilities stay until cleared.
      {"file capabilities",
       [] {
         if (::prctl(PR_SET_KEEPCAPS, 1, 0, 0, 0) != 0) return false;
         if (::setresuid(kNobody, kNobody, kNobody) != 0) return false;
         __user_cap_header_struct header = {_LINUX_CAPABILITY_VERSION_3, 0};
         __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
         if (::syscall(SYS_capget, &header, data) != 0) return false;
         for (auto& d : data) d.effective = d.permitted;
         return ::syscall(SYS_capset, &header, data) == 0 && anyCapability();
       },
       kNobody, 0, false},
      // Run plainly by nobody: nothing to drop.
      {"plain", [] { return ::setresuid(kNobody, kNobody, kNobody) == 0; }, kNobody, 0, false},
      // A setuid-nobody copy run by root: root ran it, and stays root.
      {"root running a setuid copy", [] { return ::setresuid(0, kNobody, 0) == 0; }, 0, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int status = inChild([&] {
      if (!c.setUp()) return 9;
      if (DropPrivileges()) return 1;
      uid_t r = 1, e = 1, s = 1;
      gid_t rg = 1, eg = 1, sg = 1;
      ::getresuid(&r, &e, &s);
      ::getresgid(&rg, &eg, &sg);
      if (r != c.user || e != c.user || s != c.user) return 2;
      if (rg != c.group || eg != c.group || sg != c.group) return 2;
      if (c.user != 0 && anyCapability()) return 3;
      const int fd = ::open(secret.c_str(), O_RDONLY | O_CLOEXEC);
      if ((fd >= 0) != c.rootOnlyReadable) return 4;
      return 0;
    });
    EXPECT_EQ(status, 0);
  }
  std::filesystem::remove(secret);
}

}  // namespace
}  // namespace qtree::cmd
