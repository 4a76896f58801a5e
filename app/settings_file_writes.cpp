/*
 * Carries out the disk steps of a settings save and of the folder check with POSIX calls, first
 * asking a process-wide test hook at most steps whether to fail. A failure travels as false with
 * the reason in errno, or as the errno value itself from probeUnnamedFile, so whatever runs
 * between a failing call and its return must not disturb errno. A flush of the folder belongs
 * after the rename it is to make durable.
 */
#include "app/settings_file_writes.h"

#include "platform/rename_no_replace.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using SettingsWrites::Step;

std::atomic<SettingsWrites::Fault> testFault{nullptr};

// Whether a test fails step on path; errno then says why.
bool refused(Step step, const std::string& path)
{
    // Loaded once, so that the null check and the call use the same pointer even when
    // setFaultForTests runs in between.
    const SettingsWrites::Fault fault = testFault.load();
    const int error = fault ? fault(step, path) : 0;
    if (error == 0) return false;
    errno = error;
    return true;
}

bool writeAll(int fd, const std::string& path, std::string_view bytes)
{
    if (refused(Step::Write, path)) return false;
    // One write may take only part: of 10 bytes it takes 6, and the next starts at offset 6 with 4
    // left. Empty text skips the loop and succeeds.
    for (std::size_t done = 0; done < bytes.size();) {
        const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        // A write that takes nothing of a non-empty buffer would loop for good.
        if (n == 0) {
            errno = EIO;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

bool syncFile(int fd, const std::string& path)
{
    return !refused(Step::Sync, path) && fsync(fd) == 0;
}

} // namespace

namespace SettingsWrites {

void setFaultForTests(Fault fault)
{
    testFault = fault;
}

std::string folderOf(const std::string& path)
{
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
}

bool writeNewFile(const std::string& path, std::string_view text)
{
    const int fd = refused(Step::Create, path)
                       ? -1
                       : open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    // The umask can strip bits from the mode given to open; fchmod sets exactly 0600.
    const bool ok = fchmod(fd, 0600) == 0 && writeAll(fd, path, text) && syncFile(fd, path);
    // Kept because close may overwrite the errno of the step that failed.
    const int error = errno;
    const bool closed = close(fd) == 0;
    if (ok) return closed;
    errno = error;
    return false;
}

bool removeIfPresent(const std::string& path)
{
    return !refused(Step::Remove, path) && (unlink(path.c_str()) == 0 || errno == ENOENT);
}

bool renameOver(const std::string& from, const std::string& to)
{
    return !refused(Step::Rename, from) && std::rename(from.c_str(), to.c_str()) == 0;
}

bool renameNoReplace(const std::string& from, const std::string& to)
{
    return !refused(Step::Rename, from) && platform::renameNoReplace(from, to);
}

void syncFolderOf(const std::string& path)
{
    const int fd = open(folderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    fsync(fd);
    close(fd);
}

int probeUnnamedFile(const std::string& folder, std::string_view text)
{
    const int fd = refused(Step::Create, folder) ? -1 : open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (fd < 0) return errno;
    int error = writeAll(fd, folder, text) && syncFile(fd, folder) ? 0 : errno;
    // Some network file systems tell a refused write only at the close.
    if (close(fd) != 0 && error == 0) error = errno;
    return error;
}

} // namespace SettingsWrites
