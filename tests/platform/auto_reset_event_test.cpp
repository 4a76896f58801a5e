/*
 * Checks that a set() ends one wait, whether it comes before or during it.
 */
#include "platform/auto_reset_event.h"

#include <gtest/gtest.h>

#include <thread>

using namespace std::chrono_literals;

TEST(AutoResetEvent, SetBeforeWaitIsRemembered)
{
    platform::AutoResetEvent event;
    event.set();
    EXPECT_TRUE(event.wait(0ms));
    EXPECT_FALSE(event.wait(10ms)) << "the event resets itself after one wait";
}

TEST(AutoResetEvent, WakesAWaitingThread)
{
    platform::AutoResetEvent event;
    bool woken = false;
    std::thread waiter([&] { woken = event.wait(5s); });
    // May run before the waiter waits; a remembered set makes both orders pass.
    event.set();
    waiter.join();
    EXPECT_TRUE(woken);
}
