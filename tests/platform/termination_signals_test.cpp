#include "platform/termination_signals.h"

#include "platform/auto_reset_event.h"

#include <gtest/gtest.h>

#include <atomic>
#include <utility>
#include <csignal>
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

TEST(TerminationSignals, NamesTheSignalsItTakes)
{
    const std::pair<int, const char*> cases[] = {{SIGINT, "SIGINT"},   {SIGTERM, "SIGTERM"}, {SIGHUP, "SIGHUP"},
                                                 {SIGQUIT, "SIGQUIT"}, {SIGUSR1, "SIGUSR1"}, {SIGUSR2, "SIGUSR2"},
                                                 {SIGSEGV, "signal"}};
    for (const auto& [signal, name] : cases) EXPECT_STREQ(platform::TerminationSignals::name(signal), name);
}
