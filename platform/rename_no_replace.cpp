/*
 * Tries the rename with the no-replace flag first, and looks the name up before a plain rename
 * only when that flag is refused.
 */
#include "platform/rename_no_replace.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>

namespace {

int systemRenameWithFlag(const char* from, const char* to)
{
    return renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE);
}

std::atomic<platform::RenameWithFlagCall> renameWithFlag{systemRenameWithFlag};

} // namespace

namespace platform {

bool renameNoReplace(const std::string& from, const std::string& to)
{
    if (renameWithFlag.load()(from.c_str(), to.c_str()) == 0) return true;
    // Any other error, EEXIST among them, is the final answer and stays in errno.
    if (errno != EINVAL && errno != ENOSYS) return false;
    struct stat status {};
    // lstat does not follow links, so a dangling link still counts as a taken name.
    if (lstat(to.c_str(), &status) == 0) {
        errno = EEXIST;
        return false;
    }
    // Only ENOENT shows that the name is free.
    if (errno != ENOENT) return false;
    return std::rename(from.c_str(), to.c_str()) == 0;
}

void setRenameWithFlagCallForTests(RenameWithFlagCall call)
{
    renameWithFlag = call ? call : systemRenameWithFlag;
}

} // namespace platform
