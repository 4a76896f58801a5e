#pragma once

#include "platform/non_copyable.h"

#include <atomic>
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
// that library. An abort on any other thread ends the process as ever.
class AbortTrap : NonCopyable {
public:
    explicit AbortTrap(std::function<void()> onAbort);
    // Joins the trap's thread; a parked thread stays parked.
    ~AbortTrap();

    // Runs call on the calling thread under the trap.
    void run(const std::function<void()>& call);

private:
    static void onAbortSignal(int signal);
    void await();

    std::function<void()> onAbort_;
    sem_t sprung_{};
    std::atomic<bool> ending_{false};
    std::thread thread_;
};

} // namespace platform
