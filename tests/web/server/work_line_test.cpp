#include "web/server/work_line.h"

#include <gtest/gtest.h>

#include <optional>

// An address keeps one job waiting at most: a later job of the address takes
// the place of the one waiting, while the job that has its turn and the jobs
// of other addresses keep theirs; and a job that reaches the line after a
// later one of its address is passed over. Later means later to arrive,
// whatever order the jobs reach the line in. A job's turn or its passing
// over is told at once; the counts are checked first, so that a job left
// waiting fails the test instead of waiting for a turn that never comes.
TEST(WorkLine, AnAddressKeepsOnlyItsLastJobWaiting)
{
    constexpr uint32_t kA = 2;
    constexpr uint32_t kB = 3;
    WorkLine line;
    std::optional<WorkLine::Place> running(std::in_place, line, kA, 10);
    WorkLine::Place waitingOfA(line, kA, 11);
    std::optional<WorkLine::Place> waitingOfB(std::in_place, line, kB, 12);
    EXPECT_EQ(line.waitingJobs(), 2u);

    WorkLine::Place laterOfA(line, kA, 14);
    ASSERT_EQ(line.waitingJobs(), 2u) << "the later job of its address takes the place of the one waiting";
    EXPECT_FALSE(waitingOfA.awaitTurn());
    WorkLine::Place cameBeforeTheLater(line, kA, 13);
    ASSERT_EQ(line.waitingJobs(), 2u);

    EXPECT_TRUE(running->awaitTurn());
    running.reset();
    EXPECT_TRUE(waitingOfB->awaitTurn());
    waitingOfB.reset();
    EXPECT_TRUE(laterOfA.awaitTurn()) << "a job that arrived before it took its place";
    EXPECT_FALSE(cameBeforeTheLater.awaitTurn());
}

// The line remembers the latest arrival of a bounded number of addresses.
// Past the bound, the address whose latest job came the longest ago and
// which has no place in the line is forgotten: its next job is taken as it
// comes, even one that arrived before. An address with a place, and one
// whose job came later, are still remembered: their earlier jobs are passed
// over. Each job that takes a place here waits behind the one that has the
// turn.
TEST(WorkLine, ForgetsTheAddressesWithoutAPlaceLongestAgoFirst)
{
    constexpr uint32_t kHolding = 1;
    constexpr uint32_t kOldest = 2;
    constexpr uint32_t kNext = 3;
    constexpr uint32_t kRemembered = 256;
    WorkLine line;
    WorkLine::Place holding(line, kHolding, 10);
    { WorkLine::Place oldest(line, kOldest, 11); }
    { WorkLine::Place next(line, kNext, 12); }
    // Addresses 4 and on, one more than the line remembers in all.
    for (uint32_t address = 4; address < kRemembered + 2; ++address) {
        const WorkLine::Place other(line, address, 100 + address);
    }
    ASSERT_EQ(line.waitingJobs(), 0u);

    const WorkLine::Place earlierOfNext(line, kNext, 5);
    EXPECT_EQ(line.waitingJobs(), 0u) << "an address whose job came later than the oldest's was forgotten";
    const WorkLine::Place earlierOfHolding(line, kHolding, 5);
    EXPECT_EQ(line.waitingJobs(), 0u) << "an address with a place in the line was forgotten";
    const WorkLine::Place earlierOfOldest(line, kOldest, 5);
    EXPECT_EQ(line.waitingJobs(), 1u) << "the address whose job came the longest ago is still remembered";
}

// However many addresses the line has forgotten meanwhile, a job is passed
// over while a job of its address that arrived later has a place in the line:
// whether that one has the turn, waits for it, or has just taken its place
// (and came before every address the line remembers).
TEST(WorkLine, AnAddressWithAPlaceIsRememberedHoweverLongAgoItsJobArrived)
{
    constexpr uint32_t kHolding = 1;
    constexpr uint32_t kPlaced = 2;
    constexpr uint32_t kRemembered = 256;
    enum class Stands { HasTheTurn, Waits, HasJustTakenItsPlace };
    for (const Stands stands : {Stands::HasTheTurn, Stands::Waits, Stands::HasJustTakenItsPlace}) {
        SCOPED_TRACE(static_cast<int>(stands));
        WorkLine line;
        std::optional<WorkLine::Place> holding;
        if (stands != Stands::HasTheTurn) holding.emplace(line, kHolding, 1000);
        std::optional<WorkLine::Place> placed;
        if (stands != Stands::HasJustTakenItsPlace) placed.emplace(line, kPlaced, 50);
        // As many addresses as the line remembers, each job later than the placed one's.
        for (uint32_t address = 3; address < kRemembered + 3; ++address) {
            const WorkLine::Place other(line, address, 100 + address);
        }
        if (stands == Stands::HasJustTakenItsPlace) placed.emplace(line, kPlaced, 50);
        const std::size_t waiting = line.waitingJobs();

        WorkLine::Place earlier(line, kPlaced, 40);
        ASSERT_EQ(line.waitingJobs(), waiting) << "the earlier job took a place";
        // Each turn is looked at once it has come, or once it never can.
        holding.reset();
        EXPECT_TRUE(placed->awaitTurn()) << "the earlier job took the place of the later one";
        placed.reset();
        EXPECT_FALSE(earlier.awaitTurn());
    }
}
