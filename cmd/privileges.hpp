// What a copy of the program installed setuid, setgid or with file capabilities may do: no more
// than the user who ran it. The program needs no privileges at all.
//
// DropPrivileges takes the real group and user as the effective and saved ones (group first:
// once the user is dropped the group could no longer be changed) and clears every capability the
// process holds, unless the real user is root: then root ran it, and it keeps what root has. The
// supplementary groups are left as they are: exec keeps the ones of the user who ran the program,
// and a setuid or setgid file adds none. It checks that the drop holds (the ids are the real
// ones, root's cannot be taken back, no capability is left) and returns what went wrong, or
// nothing; a plain copy run plainly changes nothing.
#pragma once

#include <optional>
#include <string>

namespace qtree::cmd {

std::optional<std::string> DropPrivileges();

}  // namespace qtree::cmd
