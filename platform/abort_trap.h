#pragma once

#include "platform/non_copyable.h"

#include <atomic>
#include <chrono>
#include <csignal>
#include <functional>
#include <thread>

#include <semaphore.h>

namespace platform {

// Keeps an abort inside a library call to the thread that made the call. A
// library that asserts on its peer's failure (PortAudio's JACK host on a
// sound server that ended under it) aborts the whole process from inside the
// call, with nothing saved. A call run through run() that aborts never
// returns instead: its thread is parked for good inside it, and onAbort runs
// on the trap's own thread, so that the process can stop in order without
// that library.
//
// Only an abort that the calling thread raises itself (abort(), a failed
// assertion, glibc's heap checks) is trapped. An abort on any other thread
// ends the process as ever, and so does a SIGABRT sent by another process
// (kill -ABRT), on whatever thread it lands.
class AbortTrap : NonCopyable {
public:
    explicit AbortTrap(std::function<void()> onAbort);
    // Joins the trap's thread; a parked thread stays parked.
    ~AbortTrap();

    // Runs call on the calling thread under the trap.
    void run(const std::function<void()>& call);

    // Once any trap has parked a thread, the process ends with exitCode
    // (by the exit_group system call: no exit handler runs, not even a
    // sanitizer's) at most `within` after the abort, or after this call when
    // that comes later, whatever its stop is doing then, after writing the
    // process's last words (platform/last_words.h): its logger may never
    // write what is queued. The parked thread itself keeps the time, with
    // nothing but async-signal-safe calls: the abort may have come with a
    // lock held that nothing will ever release (glibc's heap checks abort
    // with the heap's lock held), so a stop that allocates, onAbort
    // included, may wait for good. Process-wide, as
    // parked threads outlive their traps; until it is called, a parked
    // thread only stays parked.
    static void endProcessAfterAbort(std::chrono::milliseconds within, int exitCode);

private:
    static void onAbortSignal(int signal, siginfo_t* info, void* context);
    [[noreturn]] static void parkUntilTheEnd();
    void await();

    std::function<void()> onAbort_;
    sem_t sprung_{};
    std::atomic<bool> ending_{false};
    std::thread thread_;
};

} // namespace platform
