#include "cmd/privileges.hpp"

#ifndef __EMSCRIPTEN__
#include <linux/capability.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#endif

namespace qtree::cmd {
#ifdef __EMSCRIPTEN__
// The page has no users and no privileges.
std::optional<std::string> DropPrivileges() { return std::nullopt; }
#else
namespace {

std::string reason(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

// The capability sets through the system call itself: glibc has no wrapper, and libcap would be
// a library for two calls.
struct Capabilities {
  __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
  bool Any() const {
    for (const auto& d : data) {
      if (d.effective != 0 || d.permitted != 0 || d.inheritable != 0) return true;
    }
    return false;
  }
};

bool getCapabilities(Capabilities& caps) {
  __user_cap_header_struct header = {_LINUX_CAPABILITY_VERSION_3, 0};
  return ::syscall(SYS_capget, &header, caps.data) == 0;
}

bool clearCapabilities() {
  __user_cap_header_struct header = {_LINUX_CAPABILITY_VERSION_3, 0};
  Capabilities none;
  return ::syscall(SYS_capset, &header, none.data) == 0;
}

}  // namespace

std::optional<std::string> DropPrivileges() {
  uid_t ruid = 0, euid = 0, suid = 0;
  gid_t rgid = 0, egid = 0, sgid = 0;
  if (::getresuid(&ruid, &euid, &suid) != 0) return reason("getresuid");
  if (::getresgid(&rgid, &egid, &sgid) != 0) return reason("getresgid");
  if ((egid != rgid || sgid != rgid) && ::setresgid(rgid, rgid, rgid) != 0) {
    return reason("setresgid");
  }
  // From a saved or effective root to a user who is not root, this also clears every capability.
  if ((euid != ruid || suid != ruid) && ::setresuid(ruid, ruid, ruid) != 0) {
    return reason("setresuid");
  }
  if (ruid != 0) {
    // File capabilities come with no change of user, so nothing above cleared them.
    Capabilities caps;
    if (!getCapabilities(caps)) return reason("capget");
    if (caps.Any() && !clearCapabilities()) return reason("capset");
    // Ambient capabilities would pass to programs run from here; none are expected, so a kernel
    // without them (EINVAL) is fine.
    if (::prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_CLEAR_ALL, 0, 0, 0) != 0 && errno != EINVAL) {
      return reason("prctl(PR_CAP_AMBIENT_CLEAR_ALL)");
    }
  }

  // The drop must hold, or the program must not run.
  uid_t r = 0, e = 0, s = 0;
  gid_t rg = 0, eg = 0, sg = 0;
  if (::getresuid(&r, &e, &s) != 0 || ::getresgid(&rg, &eg, &sg) != 0) {
    return reason("checking the ids");
  }
  if (e != ruid || s != ruid || eg != rgid || sg != rgid) {
    return std::string("the user and group ids are still not the real ones");
  }
  if (ruid != 0) {
    constexpr auto keep = static_cast<uid_t>(-1);
    if ((euid == 0 || suid == 0) && ::setresuid(keep, 0, keep) == 0) {
      return std::string("root's user id could be taken back");
    }
    constexpr auto keepGroup = static_cast<gid_t>(-1);
    if (egid != rgid && ::setresgid(keepGroup, egid, keepGroup) == 0) {
      return std::string("the group id it was installed with could be taken back");
    }
    Capabilities caps;
    if (!getCapabilities(caps)) return reason("capget");
    if (caps.Any()) return std::string("capabilities are still held");
  }
  return std::nullopt;
}
#endif

}  // namespace qtree::cmd
