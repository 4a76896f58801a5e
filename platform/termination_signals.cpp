/*
 * Turns a fixed table of signals into ordinary function calls. The constructor blocks them, makes
 * a signalfd and an eventfd, and starts a thread whose loop polls both and passes each signal to
 * the termination or the stray handler. The destructor writes to the eventfd, joins the thread and
 * only then closes the descriptors that the loop uses.
 */
#include "platform/termination_signals.h"

#include "platform/thread.h"

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <unistd.h>

namespace platform {

namespace {

struct TakenSignal {
    int signal;
    const char* name;
    // Chooses the handler in run(); it does not describe the default action, which ends the
    // process for SIGUSR1 as well.
    bool terminates;
};

// The mask, the names and the choice of handler all come from this table, so a new entry is
// blocked, read and named without further changes.
constexpr TakenSignal kTakenSignals[] = {
    {SIGINT, "SIGINT", true},    {SIGTERM, "SIGTERM", true},  {SIGHUP, "SIGHUP", true},
    {SIGQUIT, "SIGQUIT", true},  {SIGUSR1, "SIGUSR1", false}, {SIGUSR2, "SIGUSR2", false},
};

sigset_t takenSignals()
{
    sigset_t set;
    sigemptyset(&set);
    for (const TakenSignal& s : kTakenSignals) sigaddset(&set, s.signal);
    return set;
}

const TakenSignal* find(int signal)
{
    for (const TakenSignal& s : kTakenSignals)
        if (s.signal == signal) return &s;
    return nullptr;
}

void closeIfOpen(int fd)
{
    if (fd >= 0) ::close(fd);
}

} // namespace

void TerminationSignals::blockInCallingThread()
{
    const sigset_t set = takenSignals();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    std::signal(SIGPIPE, SIG_IGN);
}

const char* TerminationSignals::name(int signal)
{
    const TakenSignal* taken = find(signal);
    return taken ? taken->name : "signal";
}

TerminationSignals::TerminationSignals(Handler onTermination, StrayHandler onStray, FailureHandler onFailure)
    : onTermination_(std::move(onTermination)), onStray_(std::move(onStray)), onFailure_(std::move(onFailure))
{
    // Must precede the signalfd: a signal that is not blocked gets its default action instead of
    // waiting for the descriptor. Blocking again after a call in main changes nothing.
    blockInCallingThread();
    const sigset_t set = takenSignals();
    signalFd_ = ::signalfd(-1, &set, SFD_CLOEXEC);
    wakeFd_ = ::eventfd(0, EFD_CLOEXEC);
    if (signalFd_ < 0 || wakeFd_ < 0) {
        pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
        // thread_ stays empty, so the destructor skips the wake and the join and closes whichever
        // descriptor was made.
        return;
    }
    thread_ = startThread({"Signals"}, [this] { run(); });
}

TerminationSignals::~TerminationSignals()
{
    if (thread_.joinable()) {
        const uint64_t one = 1;
        // Tried again when a signal handler interrupts it, as the join would wait for good if the
        // wake were lost.
        while (::write(wakeFd_, &one, sizeof one) < 0 && errno == EINTR) {
        }
        thread_.join();
    }
    closeIfOpen(signalFd_);
    closeIfOpen(wakeFd_);
}

void TerminationSignals::run()
{
    pollfd watched[] = {{signalFd_, POLLIN, 0}, {wakeFd_, POLLIN, 0}};
    for (;;) {
        if (::poll(watched, 2, -1) < 0) {
            if (errno == EINTR) continue;
            fail(errno);
            return;
        }
        // The request to end wins over signals still queued. Past this line it is signalFd_ that
        // poll reported, which matters because that descriptor is a blocking one.
        if (watched[1].revents != 0) return;
        signalfd_siginfo info{};
        const ssize_t n = ::read(signalFd_, &info, sizeof info);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (n != static_cast<ssize_t>(sizeof info)) {
            // A short read sets no errno, so EIO stands in for it.
            fail(n < 0 ? errno : EIO);
            return;
        }
        const auto signal = static_cast<int>(info.ssi_signo);
        const TakenSignal* taken = find(signal);
        if (taken && taken->terminates) {
            onTermination_(signal);
        } else if (onStray_) {
            onStray_(signal, static_cast<int>(info.ssi_pid));
        }
    }
}

// The signals stay blocked in every thread, so nothing but SIGKILL would end
// the process from outside once this thread has gone.
void TerminationSignals::fail(int errnum)
{
    if (onFailure_) onFailure_(errnum);
}

} // namespace platform
