#include "platform/abort_trap.h"

#include "platform/last_words.h"
#include "platform/thread.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <ctime>
#include <mutex>
#include <poll.h>
#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace platform {

namespace {

// The trap of the call this thread is running, if any: read by the signal
// handler on the aborting thread itself.
thread_local AbortTrap* tRunningTrap = nullptr;

// How often a parked thread looks whether its time is up.
constexpr int kParkedCheckMs = 20;

// The end after an abort (endProcessAfterAbort); read by parked threads in
// the signal handler, so plain lock-free atomics. A negative code: not set.
std::atomic<int> gEndCode{-1};
std::atomic<int64_t> gEndWithinNs{0};
std::atomic<int64_t> gEndSetAtNs{0};
static_assert(std::atomic<int>::is_always_lock_free && std::atomic<int64_t>::is_always_lock_free);

// Async-signal-safe.
int64_t nowNs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

// abort(), assert() and glibc's heap checks raise the signal on their own
// thread (tgkill, SI_TKILL) from this process; kill -ABRT from outside comes
// as SI_USER, and a thread-directed one from outside has another sender.
bool raisedByThisThread(const siginfo_t* info) { return info->si_code == SI_TKILL && info->si_pid == getpid(); }

// Async-signal-safe: the signal ends the process by its default action once
// the handler returns.
void endByDefault(int signal)
{
    struct sigaction byDefault {};
    byDefault.sa_handler = SIG_DFL;
    sigemptyset(&byDefault.sa_mask);
    sigaction(signal, &byDefault, nullptr);
    raise(signal);
}

// Ends the whole process at once: no exit handler runs, not even a
// sanitizer's report at _exit, any of which could wait on a lock the abort
// left held or end with a code of its own.
[[noreturn]] void endNow(int code)
{
    for (;;) syscall(SYS_exit_group, code);
}

} // namespace

AbortTrap::AbortTrap(std::function<void()> onAbort) : onAbort_(std::move(onAbort))
{
    sem_init(&sprung_, 0, 0);
    static std::once_flag installed;
    std::call_once(installed, [] {
        struct sigaction action {};
        action.sa_sigaction = &AbortTrap::onAbortSignal;
        action.sa_flags = SA_SIGINFO;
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

void AbortTrap::endProcessAfterAbort(std::chrono::milliseconds within, int exitCode)
{
    gEndWithinNs.store(std::chrono::duration_cast<std::chrono::nanoseconds>(within).count());
    gEndSetAtNs.store(nowNs());
    gEndCode.store(exitCode);
}

// Async-signal-safe: a semaphore post, then the thread stays here with every
// signal blocked. Any other SIGABRT takes its default action once this
// handler returns.
void AbortTrap::onAbortSignal(int signal, siginfo_t* info, void*)
{
    AbortTrap* trap = tRunningTrap;
    if (trap == nullptr || !raisedByThisThread(info)) {
        endByDefault(signal);
        return;
    }
    sem_post(&trap->sprung_);
    parkUntilTheEnd();
}

// The parked thread does not touch its trap again: the trap's owner may be
// gone long before the process ends.
void AbortTrap::parkUntilTheEnd()
{
    sigset_t all;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, nullptr);
    const int64_t abortedAt = nowNs();
    for (;;) {
        const int code = gEndCode.load();
        if (code >= 0 && nowNs() >= std::max(abortedAt, gEndSetAtNs.load()) + gEndWithinNs.load()) {
            writeLastWords();
            endNow(code);
        }
        poll(nullptr, 0, kParkedCheckMs);
    }
}

void AbortTrap::await()
{
    while (sem_wait(&sprung_) != 0 && errno == EINTR) {
    }
    if (!ending_.load()) onAbort_();
}

} // namespace platform
