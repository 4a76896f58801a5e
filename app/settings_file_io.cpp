#include "app/settings_file_io.h"

#include "platform/rename_no_replace.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using SettingsFileIo::Step;

std::atomic<SettingsFileIo::Fault> testFault{nullptr};

// Whether a test fails step on path; errno then says why.
bool refused(Step step, const std::string& path)
{
    const SettingsFileIo::Fault fault = testFault.load();
    const int error = fault ? fault(step, path) : 0;
    if (error == 0) return false;
    errno = error;
    return true;
}

bool writeAll(int fd, const std::string& path, std::string_view bytes)
{
    if (refused(Step::Write, path)) return false;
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

// Reads the rest of fd into text, up to limit bytes: 0, or the error that
// stopped it. A file that ends before size (the size it had when it was
// opened) or the limit was cut short: what was read is not the file.
int readAll(int fd, std::string& text, std::size_t size, std::size_t limit)
{
    char buffer[65536];
    for (ssize_t n; text.size() < limit && (n = read(fd, buffer, std::min(sizeof buffer, limit - text.size()))) != 0;) {
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return errno;
        text.append(buffer, static_cast<std::size_t>(n));
    }
    return text.size() < std::min(size, limit) ? EIO : 0;
}

} // namespace

namespace SettingsFileIo {

void setFaultForTests(Fault fault)
{
    testFault = fault;
}

std::string folderOf(const std::string& path)
{
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
}

FileBytes readRegular(const std::string& path, ReadScope scope)
{
    FileBytes bytes;
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | (scope.followLink ? 0 : O_NOFOLLOW));
    struct stat status {};
    if (fd < 0) {
        const bool unfollowedLink =
            !scope.followLink && errno == ELOOP && lstat(path.c_str(), &status) == 0 && S_ISLNK(status.st_mode);
        bytes.error = unfollowedLink ? ENOENT : errno;
        return bytes;
    }
    // A test fails a file that is there, as a permission or a disk does.
    if (refused(Step::Read, path) || fstat(fd, &status) != 0) {
        bytes.error = errno;
    } else if (!S_ISREG(status.st_mode)) {
        bytes.error = S_ISDIR(status.st_mode) ? EISDIR : ENODEV;
    } else {
        bytes.error = readAll(fd, bytes.text.emplace(), static_cast<std::size_t>(status.st_size), scope.limit);
        if (bytes.error != 0) bytes.text.reset();
    }
    close(fd);
    return bytes;
}

bool writeNewFile(const std::string& path, std::string_view text)
{
    const int fd = refused(Step::Create, path)
                       ? -1
                       : open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    const bool ok = fchmod(fd, 0600) == 0 && writeAll(fd, path, text) && syncFile(fd, path);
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

} // namespace SettingsFileIo
