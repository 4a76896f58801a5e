#include "platform/abort_trap.h"

#include "platform/thread.h"

#include <cerrno>
#include <csignal>
#include <mutex>

namespace platform {

namespace {

// The trap of the call this thread is running, if any: read by the signal
// handler on the aborting thread itself.
thread_local AbortTrap* tRunningTrap = nullptr;

} // namespace

AbortTrap::AbortTrap(std::function<void()> onAbort) : onAbort_(std::move(onAbort))
{
    sem_init(&sprung_, 0, 0);
    static std::once_flag installed;
    std::call_once(installed, [] {
        struct sigaction action {};
        action.sa_handler = &AbortTrap::onAbortSignal;
        sigemptyset(&action.sa_mask);
        sigaction(SIGABRT, &action, nullptr);
    });
    thread_ = startThread({"AbortTrap"}, [this] { await(); });
}

AbortTrap::~AbortTrap()
{
    ending_.store(true);
    sem_post(&sprung_);
    thread_.join();
    sem_destroy(&sprung_);
}

void AbortTrap::run(const std::function<void()>& call)
{
    AbortTrap* outer = tRunningTrap;
    tRunningTrap = this;
    call();
    tRunningTrap = outer;
}

// Async-signal-safe: a semaphore post, then the thread sleeps with every
// signal blocked. Any other SIGABRT (another thread's abort, one sent from
// outside) takes its default action once this handler returns.
void AbortTrap::onAbortSignal(int signal)
{
    AbortTrap* trap = tRunningTrap;
    if (trap == nullptr) {
        struct sigaction byDefault {};
        byDefault.sa_handler = SIG_DFL;
        sigemptyset(&byDefault.sa_mask);
        sigaction(signal, &byDefault, nullptr);
        raise(signal);
        return;
    }
    sem_post(&trap->sprung_);
    sigset_t all;
    sigfillset(&all);
    for (;;) sigsuspend(&all); // NOLINT(concurrency-mt-unsafe): changes only this thread's mask
}

void AbortTrap::await()
{
    while (sem_wait(&sprung_) != 0 && errno == EINTR) {
    }
    if (!ending_.load()) onAbort_();
}

} // namespace platform
