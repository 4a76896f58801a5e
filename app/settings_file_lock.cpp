#include "app/settings_file_lock.h"

#include "app/settings_file.h"
#include "platform/error_text.h"

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <fmt/format.h>
#include <sys/stat.h>

namespace {

// Whether the settings folder itself refuses to make the lock file: a
// read-only file system, or no permission to make a file there. A lock file
// that is there but cannot be opened (another account's, say) is not such a
// refusal: a run that holds it may be using the settings file, and a missing
// folder may be made later and locked beside the file by another run.
bool folderRefuses(int error, const std::string& lockPath)
{
    if (error == EROFS) return true;
    struct stat status {};
    return (error == EACCES || error == EPERM) && lstat(lockPath.c_str(), &status) != 0 && errno == ENOENT;
}

// The settings file's path with its folder's links resolved, so that every
// way of naming the file gives one key; the path as given when the folder
// cannot be resolved.
std::string fullPathOf(const std::string& file)
{
    const auto slash = file.find_last_of('/');
    const std::string folder = slash == std::string::npos ? "." : file.substr(0, slash == 0 ? 1 : slash);
    char resolved[PATH_MAX];
    if (!realpath(folder.c_str(), resolved)) return file;
    return std::string(resolved) + "/" + (slash == std::string::npos ? file : file.substr(slash + 1));
}

// A name for the lock in the runtime folder that only this settings file
// gets (64-bit FNV-1a of its full path: fixed across builds and versions).
std::string runtimeLockName(const std::string& settingsFile)
{
    std::uint64_t hash = 14695981039346656037ULL;
    for (const char c : fullPathOf(settingsFile)) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 1099511628211ULL;
    }
    return fmt::format("tarvocom-{:016x}.lock", hash);
}

} // namespace

SettingsFileLock::SettingsFileLock(const std::string& settingsFile, const std::string& runtimeFolder)
    : file_(ConfigFile::fileBehind(settingsFile))
{
    // Every link to one file gives one lock: the file a save replaces.
    const std::string beside = file_ + ".lock";
    if (take(settingsFile, beside) || !refusal_.empty()) return;
    const int error = lock_->error();
    const bool refused = folderRefuses(error, beside);
    if (!refused || runtimeFolder.empty()) {
        refusal_ = fmt::format("The settings file {} cannot be locked: {} cannot be used ({}){}; this one ends",
                               settingsFile, beside, platform::errorText(error),
                               refused ? " and XDG_RUNTIME_DIR names no folder for the lock" : "");
        return;
    }
    const std::string inRuntime = runtimeFolder + "/" + runtimeLockName(file_);
    if (take(settingsFile, inRuntime)) {
        note_ = fmt::format("The settings folder refuses {} ({}); the settings file is locked through {}", beside,
                            platform::errorText(error), inRuntime);
    } else if (refusal_.empty()) {
        refusal_ = fmt::format("The settings file {} cannot be locked: neither {} ({}) nor {} ({}) can be used; this "
                               "one ends",
                               settingsFile, beside, platform::errorText(error), inRuntime,
                               platform::errorText(lock_->error()));
    }
}

// True when the lock at lockPath is held; when another process holds it,
// the refusal names that process.
bool SettingsFileLock::take(const std::string& settingsFile, const std::string& lockPath)
{
    lock_ = std::make_unique<platform::FileLock>(lockPath);
    if (lock_->state() == platform::FileLock::State::Taken)
        refusal_ = fmt::format("The settings file {} is in use by process {} (another Tarvocom); this one ends",
                               settingsFile, static_cast<int>(lock_->holder()));
    return held();
}
