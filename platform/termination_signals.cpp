#include "platform/termination_signals.h"

#include "platform/thread.h"

#include <csignal>
#include <pthread.h>

namespace platform {

namespace {

// SIGUSR1 only ends the waiting thread.
constexpr int kStopSignal = SIGUSR1;

sigset_t handledSignals()
{
    sigset_t set;
    sigemptyset(&set);
    for (int s : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, kStopSignal}) sigaddset(&set, s);
    return set;
}

} // namespace

void TerminationSignals::blockInCallingThread()
{
    const sigset_t set = handledSignals();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

TerminationSignals::TerminationSignals(std::function<void(int)> handler) : handler_(std::move(handler))
{
    blockInCallingThread();
    thread_ = startThread({"Signals"}, [this] { run(); });
}

TerminationSignals::~TerminationSignals()
{
    pthread_kill(thread_.native_handle(), kStopSignal);
    thread_.join();
}

void TerminationSignals::run()
{
    const sigset_t set = handledSignals();
    for (;;) {
        int signal = 0;
        if (sigwait(&set, &signal) != 0) continue;
        if (signal == kStopSignal) return;
        handler_(signal);
    }
}

} // namespace platform
