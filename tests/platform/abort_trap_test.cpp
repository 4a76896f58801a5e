#include "platform/abort_trap.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <thread>

namespace {

using namespace std::chrono_literals;

bool within(std::chrono::seconds limit, const std::atomic<int>& count)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (count.load() == 0 && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(1ms);
    return count.load() > 0;
}

// The aborting thread stays inside its call for good; the process and its
// other threads go on, and the trap's owner hears of it once.
TEST(AbortTrap, AnAbortInATrappedCallStopsOnlyItsThread)
{
    std::atomic<int> told{0};
    std::atomic<bool> returned{false};
    platform::AbortTrap trap([&] { ++told; });
    std::thread([&] {
        trap.run([] { std::abort(); });
        returned = true;
    }).detach();
    ASSERT_TRUE(within(60s, told));
    EXPECT_EQ(told.load(), 1);
    EXPECT_FALSE(returned.load());
    // A call that does not abort returns as usual.
    bool ran = false;
    trap.run([&] { ran = true; });
    EXPECT_TRUE(ran);
}

// An abort outside a trapped call, or one sent from outside, ends the
// process as ever.
TEST(AbortTrap, AnyOtherAbortEndsTheProcess)
{
    EXPECT_EXIT(
        {
            platform::AbortTrap trap([] { std::_Exit(0); });
            std::abort();
        },
        ::testing::KilledBySignal(SIGABRT), "");
    EXPECT_EXIT(
        {
            platform::AbortTrap trap([] { std::_Exit(0); });
            trap.run([] { std::raise(SIGABRT); });
        },
        ::testing::ExitedWithCode(0), "");
    EXPECT_EXIT(
        {
            platform::AbortTrap trap([] { std::_Exit(0); });
            std::raise(SIGABRT);
            std::_Exit(1);
        },
        ::testing::KilledBySignal(SIGABRT), "");
}

} // namespace
