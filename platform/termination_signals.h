#pragma once

#include "platform/non_copyable.h"

#include <functional>
#include <thread>

namespace platform {

// SIGINT, SIGTERM, SIGHUP and SIGQUIT are blocked in every thread and taken by
// one thread that reads them from a signal descriptor and calls the handler,
// which therefore runs as ordinary code (it may lock, log and notify).
// SIGUSR1 and SIGUSR2, whose default would end the process, are taken as well
// and only reported: no signal from outside can end the thread or the process
// quietly. The thread is woken for its end through a descriptor of its own.
class TerminationSignals : NonCopyable {
public:
    using Handler = std::function<void(int signal)>;
    // A stray signal and the process id of its sender.
    using StrayHandler = std::function<void(int signal, int senderPid)>;
    // The signals can no longer be received (errnum says why): the thread
    // has ended, and the process should stop in order while it still can.
    using FailureHandler = std::function<void(int errnum)>;

    // Blocks the signals in the calling thread; threads started afterwards
    // inherit the mask. Also ignores SIGPIPE: a write to a closed pipe or
    // socket then fails with EPIPE instead of ending the process. Call first
    // thing in main.
    static void blockInCallingThread();
    // "SIGTERM" and so on for the signals taken here; "signal" otherwise.
    static const char* name(int signal);

    // When the descriptors cannot be made, the signals are unblocked again in
    // the calling thread, so that they at least end the process.
    explicit TerminationSignals(Handler onTermination, StrayHandler onStray = {}, FailureHandler onFailure = {});
    ~TerminationSignals();

private:
    void run();
    void fail(int errnum);

    Handler onTermination_;
    StrayHandler onStray_;
    FailureHandler onFailure_;
    int signalFd_ = -1;
    int wakeFd_ = -1;
    std::thread thread_;
};

} // namespace platform
