#include "platform/file_lock.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace platform {
namespace {

struct flock wholeFileWriteLock()
{
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = 0;
    lock.l_len = 0;
    return lock;
}

} // namespace

FileLock::FileLock(const std::string& path)
{
    // A symbolic link at path is refused (ELOOP), so that the lock never
    // makes or locks a file somewhere else; a folder there fails (EISDIR).
    fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd_ < 0) {
        error_ = errno;
        return;
    }
    // A process-owned record lock: the system reports its holder's process id.
    struct flock lock = wholeFileWriteLock();
    if (::fcntl(fd_, F_SETLK, &lock) == 0) {
        state_ = State::Held;
        return;
    }
    error_ = errno;
    if (error_ != EAGAIN && error_ != EACCES) return;
    state_ = State::Taken;
    struct flock probe = wholeFileWriteLock();
    if (::fcntl(fd_, F_GETLK, &probe) == 0 && probe.l_type != F_UNLCK) holder_ = probe.l_pid;
}

FileLock::~FileLock()
{
    if (fd_ >= 0) ::close(fd_);
}

} // namespace platform
