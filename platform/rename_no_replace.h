#pragma once

#include <string>

namespace platform {

// Renames from to to, never over anything: false with errno EEXIST when
// something (a file, a link, dangling or not) is at to. Where the file system
// refuses the no-replace flag (FUSE mounts such as bindfs, NFS and CIFS
// answer EINVAL), the name is looked up first and a plain rename follows:
// that keeps the rule only while no other process makes names in the
// folder, so callers hold the lock of the files they rename.
bool renameNoReplace(const std::string& from, const std::string& to);

// The call that renames with the no-replace flag, as renameat2 does (-1 with
// errno set on failure). Tests put one in that answers as such a file system
// does; null puts the system's back.
using RenameWithFlagCall = int (*)(const char* from, const char* to);
void setRenameWithFlagCallForTests(RenameWithFlagCall call);

} // namespace platform
