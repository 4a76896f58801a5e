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
