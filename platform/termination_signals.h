#pragma once

#include "platform/non_copyable.h"

#include <functional>
#include <thread>

namespace platform {

// SIGINT, SIGTERM, SIGHUP and SIGQUIT are blocked in every thread and taken by
// one thread that waits for them with sigwait and calls the handler, which
// therefore runs as ordinary code (it may lock, log and notify).
class TerminationSignals : NonCopyable {
public:
    // Blocks the signals in the calling thread; threads started afterwards
    // inherit the mask. Call first thing in main.
    static void blockInCallingThread();

    explicit TerminationSignals(std::function<void(int signal)> handler);
    ~TerminationSignals();

private:
    void run();

    std::function<void(int)> handler_;
    std::thread thread_;
};

} // namespace platform
