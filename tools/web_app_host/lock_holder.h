#pragma once

#include <atomic>
#include <thread>

class ServerMutex;

// Plays a server kept busy by other computers' long requests, for tests that
// meet its busy answers: the line "hold" on standard input takes the server's
// request lock as such a request would, and "free" lets it go; each is
// answered "lock: hold" or "lock: free" on standard error once the lock is
// as asked. Other lines are ignored. Input is read on a thread of its own
// until it ends or the holder stops.
class LockHolder {
public:
    explicit LockHolder(ServerMutex& mutex);
    ~LockHolder() { stop(); }
    LockHolder(const LockHolder&) = delete;
    LockHolder& operator=(const LockHolder&) = delete;

    // Stops reading and lets the lock go: before the server stops.
    void stop();

private:
    void read();
    void obey(bool hold);

    ServerMutex& mutex_;
    bool held_ = false;
    std::atomic<bool> stopping_{false};
    std::thread reader_;
};
