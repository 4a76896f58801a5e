/*
 * Checks the semaphore's counting, its wake and its timed take. Units add up until a take removes
 * them, and a take of several waits until it can have them all. A wake ends one wait with false
 * and drops the units present, while reset drops units without ending a wait. Tests that need a
 * blocked wait run it through Consumer, then act on the semaphore from the test's thread.
 */
#include "platform/semaphore.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

namespace {

using namespace std::chrono_literals;

// Runs one wait on its own thread so that a test can see whether it blocks.
class Consumer {
public:
    template <class Wait>
    explicit Consumer(Wait wait) : result_(std::async(std::launch::async, wait))
    {
    }
    // True if the wait has not returned within settle; a wait that returns sooner ends this call
    // early.
    bool stillBlockedAfter(std::chrono::milliseconds settle) { return result_.wait_for(settle) == std::future_status::timeout; }
    // Blocks until the wait returns, and may be called once, as get() empties the future.
    bool result() { return result_.get(); }

private:
    // A future from std::async joins in its destructor, so a wait that is never ended hangs the
    // test instead of failing it.
    std::future<bool> result_;
};

// A take started now blocks until the next release.
void expectTakeWaitsForARelease(Semaphore& semaphore)
{
    // A unit or a remembered wake left by the caller's earlier steps would end this take at once
    // and fail the next check.
    Consumer consumer([&] { return semaphore.take(); });
    EXPECT_TRUE(consumer.stillBlockedAfter(50ms));
    semaphore.release(1);
    EXPECT_TRUE(consumer.result());
}

TEST(SemaphoreTest, UnitsReleasedBeforeAWaitAccumulate)
{
    Semaphore semaphore;
    semaphore.release(3);
    EXPECT_TRUE(semaphore.take());
    EXPECT_EQ(semaphore.available(), 2);
}

TEST(SemaphoreTest, TakeManyTakesAWholeBlockOrNothing)
{
    Semaphore semaphore;
    semaphore.release(2);
    Consumer consumer([&] { return semaphore.takeMany(5); });
    EXPECT_TRUE(consumer.stillBlockedAfter(50ms));
    EXPECT_EQ(semaphore.available(), 2);
    // The two units left untouched and these five make seven; the block of five leaves two.
    semaphore.release(5);
    EXPECT_TRUE(consumer.result());
    EXPECT_EQ(semaphore.available(), 2);
}

TEST(SemaphoreTest, WakeReturnsABlockedConsumerWithoutAUnit)
{
    Semaphore semaphore;
    Consumer consumer([&] { return semaphore.takeMany(4); });
    // One unit short of the four asked for, so only the wake can end this wait.
    semaphore.release(3);
    EXPECT_TRUE(consumer.stillBlockedAfter(50ms));
    semaphore.wake();
    EXPECT_FALSE(consumer.result());
    EXPECT_EQ(semaphore.available(), 0);
    expectTakeWaitsForARelease(semaphore); // the wake is used up
}

TEST(SemaphoreTest, AWakeWithoutAWaiterIsRememberedAndWinsOverLaterUnits)
{
    Semaphore semaphore;
    semaphore.release(5);
    semaphore.wake();
    EXPECT_EQ(semaphore.available(), 0);
    semaphore.release(2);
    EXPECT_FALSE(semaphore.take());
    EXPECT_EQ(semaphore.available(), 2);
    EXPECT_TRUE(semaphore.take());
}

TEST(SemaphoreTest, ClearForgetsARememberedWakeAndTheUnits)
{
    Semaphore semaphore;
    semaphore.wake();
    semaphore.clear();
    semaphore.release(1);
    EXPECT_TRUE(semaphore.take()) << "the wake from before the clear is gone";
    semaphore.release(3);
    semaphore.clear();
    EXPECT_EQ(semaphore.available(), 0);
    expectTakeWaitsForARelease(semaphore);
}

TEST(SemaphoreTest, ResetDiscardsUnitsButLeavesAWaiterBlocked)
{
    Semaphore semaphore;
    semaphore.release(2);
    semaphore.reset();
    EXPECT_EQ(semaphore.available(), 0);
    Consumer consumer([&] { return semaphore.takeMany(2); });
    semaphore.release(1);
    // Drops the single unit under the waiter. Were it kept, the next release would make three, and
    // the one left over would let the final take through.
    semaphore.reset();
    EXPECT_TRUE(consumer.stillBlockedAfter(50ms));
    semaphore.release(2);
    EXPECT_TRUE(consumer.result());
    expectTakeWaitsForARelease(semaphore);
}

TEST(SemaphoreTest, TakeAllTimedTakesEveryUnitPresent)
{
    Semaphore semaphore;
    semaphore.release(7);
    EXPECT_TRUE(semaphore.takeAllTimed(10.0));
    EXPECT_EQ(semaphore.available(), 0);

    Consumer consumer([&] { return semaphore.takeAllTimed(30.0); });
    EXPECT_TRUE(consumer.stillBlockedAfter(50ms));
    semaphore.release(3);
    EXPECT_TRUE(consumer.result()); // ended early, long before its period
    EXPECT_EQ(semaphore.available(), 0);
}

TEST(SemaphoreTest, TakeAllTimedTimesOut)
{
    Semaphore semaphore;
    for (double period : {0.0, -1.0}) EXPECT_FALSE(semaphore.takeAllTimed(period));
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(semaphore.takeAllTimed(0.1));
    // The period is in seconds, so 0.1 is 100 ms; the bound leaves 10 ms of slack.
    EXPECT_GE(std::chrono::steady_clock::now() - start, 90ms);
    semaphore.wake();
    EXPECT_FALSE(semaphore.takeAllTimed(10.0)); // a remembered wake ends a timed wait too
}

} // namespace
