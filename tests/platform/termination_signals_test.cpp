#include "platform/termination_signals.h"

#include "platform/auto_reset_event.h"

#include <gtest/gtest.h>

#include <atomic>
#include <utility>
#include <cerrno>
#include <csignal>
#include <sys/resource.h>
#include <unistd.h>

using namespace std::chrono_literals;

TEST(TerminationSignals, EachSignalReachesTheHandlerAsOrdinaryCode)
{
    std::atomic<int> received{0};
    platform::AutoResetEvent handled;
    platform::TerminationSignals signals([&](int signal) {
        received = signal;
        handled.set();
    });
    for (int signal : {SIGTERM, SIGINT, SIGHUP, SIGQUIT}) {
        ASSERT_EQ(kill(getpid(), signal), 0);
        ASSERT_TRUE(handled.wait(10s)) << "signal " << signal;
        EXPECT_EQ(received.load(), signal);
    }
}

// SIGUSR1 and SIGUSR2 from outside are only reported: the termination
// signals still reach their handler afterwards.
TEST(TerminationSignals, StraySignalsAreReportedWithTheirSenderAndStopNothing)
{
    std::atomic<int> terminated{0};
    std::atomic<int> stray{0};
    std::atomic<int> sender{0};
    platform::AutoResetEvent handled;
    platform::AutoResetEvent strayHandled;
    platform::TerminationSignals signals(
        [&](int signal) {
            terminated = signal;
            handled.set();
        },
        [&](int signal, int senderPid) {
            stray = signal;
            sender = senderPid;
            strayHandled.set();
        });
    for (int signal : {SIGUSR1, SIGUSR2, SIGUSR1}) {
        ASSERT_EQ(kill(getpid(), signal), 0);
        ASSERT_TRUE(strayHandled.wait(10s)) << "signal " << signal;
        EXPECT_EQ(stray.load(), signal);
        EXPECT_EQ(sender.load(), getpid());
    }
    ASSERT_EQ(kill(getpid(), SIGTERM), 0);
    ASSERT_TRUE(handled.wait(10s));
    EXPECT_EQ(terminated.load(), SIGTERM);
}

// The thread's wait fails (here: a descriptor limit below the two descriptors
// it polls): the failure is reported for an orderly stop, not swallowed.
TEST(TerminationSignals, AWaitThatFailsIsReported)
{
    rlimit old{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &old), 0);
    std::atomic<int> failure{0};
    platform::AutoResetEvent failed;
    // The limit is lifted again before the thread ends: the sanitizers' own
    // checks on its way out open files.
    platform::TerminationSignals signals([](int) {}, [](int, int) {}, [&](int error) {
        setrlimit(RLIMIT_NOFILE, &old);
        failure = error;
        failed.set();
    });
    rlimit one = old;
    one.rlim_cur = 1;
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &one), 0);
    // Wakes the thread, whose next wait is refused.
    kill(getpid(), SIGUSR1);
    const bool reported = failed.wait(10s);
    setrlimit(RLIMIT_NOFILE, &old);
    ASSERT_TRUE(reported);
    EXPECT_EQ(failure.load(), EINVAL);
}

TEST(TerminationSignals, NamesTheSignalsItTakes)
{
    const std::pair<int, const char*> cases[] = {{SIGINT, "SIGINT"},   {SIGTERM, "SIGTERM"}, {SIGHUP, "SIGHUP"},
                                                 {SIGQUIT, "SIGQUIT"}, {SIGUSR1, "SIGUSR1"}, {SIGUSR2, "SIGUSR2"},
                                                 {SIGSEGV, "signal"}};
    for (const auto& [signal, name] : cases) EXPECT_STREQ(platform::TerminationSignals::name(signal), name);
}
