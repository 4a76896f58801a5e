#include "lock_holder.h"

#include "web/server/server_mutex.h"

#include <cstdio>
#include <poll.h>
#include <string>
#include <unistd.h>

namespace {

// How often the reader looks whether it is to stop.
constexpr int kPollMs = 100;
// Longer lines are no command: they are cut here and ignored.
constexpr std::size_t kLongestCommand = 8;

} // namespace

LockHolder::LockHolder(ServerMutex& mutex) : mutex_(mutex), reader_([this] { read(); }) {}

void LockHolder::stop()
{
    stopping_ = true;
    if (reader_.joinable()) reader_.join();
    if (held_) mutex_.unlock();
    held_ = false;
}

void LockHolder::read()
{
    std::string line;
    while (!stopping_) {
        pollfd input{STDIN_FILENO, POLLIN, 0};
        if (::poll(&input, 1, kPollMs) <= 0) continue;
        char c = 0;
        if (::read(STDIN_FILENO, &c, 1) != 1) return;
        if (c != '\n') {
            if (line.size() <= kLongestCommand) line += c;
            continue;
        }
        if (line == "hold" || line == "free") obey(line == "hold");
        line.clear();
    }
}

void LockHolder::obey(bool hold)
{
    if (hold != held_) {
        if (hold) mutex_.lock();
        else mutex_.unlock();
        held_ = hold;
    }
    // Told once the lock is as asked, so that a test goes on only then.
    std::fprintf(stderr, "lock: %s\n", hold ? "hold" : "free");
    std::fflush(stderr);
}
