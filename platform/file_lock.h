#pragma once

#include "platform/non_copyable.h"

#include <string>
#include <sys/types.h>

namespace platform {

// An exclusive lock on a file (a record lock over the whole file), held until
// the object is destroyed or the process ends, however it ends. The file is
// made (mode 0600) when it is missing; its content is never touched; a
// symbolic link or a folder at its path fails the lock. It keeps
// other processes out: within one process a second lock on the file is
// granted, and closing any other descriptor of the file drops it.
class FileLock : NonCopyable {
public:
    enum class State {
        Held,    // this process holds the lock
        Taken,   // another process holds it: holder() names it
        Failed,  // the file cannot be opened or locked: error() says why
    };

    explicit FileLock(const std::string& path);
    ~FileLock();

    State state() const { return state_; }
    // The process that holds the lock when it is Taken; 0 when the system
    // does not say.
    pid_t holder() const { return holder_; }
    int error() const { return error_; }

private:
    int fd_ = -1;
    State state_ = State::Failed;
    pid_t holder_ = 0;
    int error_ = 0;
};

} // namespace platform
