#include "platform/termination_signals.h"

#include "platform/auto_reset_event.h"

#include <gtest/gtest.h>

#include <atomic>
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
