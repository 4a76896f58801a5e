#include "web/server/session_table.h"

#include <gtest/gtest.h>

#include <set>

TEST(SessionTable, ThirteenSessionsTakeTheEntriesInOrderThenTheOldestIsReplaced)
{
    SessionTable table;
    std::vector<int32_t> ids;
    for (int i = 0; i < SessionTable::kEntries; ++i) {
        ids.push_back(table.createSession(drawSessionNumber()));
        EXPECT_EQ(table.findSession(ids.back()), 2 * i + 3);
    }
    EXPECT_EQ(std::set<int32_t>(ids.begin(), ids.end()).size(), 13u);
    for (int i = 0; i < SessionTable::kEntries; ++i) EXPECT_EQ(table.entry(i).age, 12 - i);
    const int32_t fourteenth = table.createSession(drawSessionNumber());
    EXPECT_EQ(table.entry(0).id, fourteenth);
    EXPECT_EQ(table.findSession(ids[0]), -1);
}

TEST(SessionTable, LookupsAgeEveryUsedEntryUpToTheLimit)
{
    SessionTable table;
    const int32_t a = table.createSession(100);
    table.createSession(200);
    EXPECT_EQ(table.findSession(a), 3);
    EXPECT_EQ(table.entry(0).age, 0);
    EXPECT_EQ(table.entry(1).age, 1);
    EXPECT_EQ(table.entry(2).age, -1);
    EXPECT_EQ(table.findSession(-1), -1);
    EXPECT_EQ(table.entry(2).age, -1);
}

TEST(SessionTable, DrawnIdsInUseAreRaisedAndNewSlotsResetTheirPresses)
{
    SessionTable table;
    const int32_t first = table.createSession(5);
    const int32_t second = table.createSession(5); // same draw
    EXPECT_EQ(first, 5);
    EXPECT_EQ(second, 6);
    EXPECT_EQ(table.lastPress(3), 0);
    EXPECT_EQ(table.lastPress(29), -1);
    table.setLastPress(40, 1); // outside the 31 slots: ignored
    EXPECT_EQ(table.lastPress(40), -1);
}

// Ids come from the system's random source, not from a generator seeded with
// the start time: two servers started in the same second, or a page that saw
// one id, cannot tell the next.
TEST(SessionTable, DrawnIdsAreSpreadOverTheirRange)
{
    std::set<int32_t> drawn;
    for (int i = 0; i < 64; ++i) {
        const int32_t id = drawSessionNumber();
        EXPECT_GE(id, 0);
        EXPECT_LE(id, 32767);
        drawn.insert(id);
    }
    // 64 draws from 32768 numbers repeat one about once in 16 runs; 8 repeats
    // would take far longer than the universe has had.
    EXPECT_GT(drawn.size(), 56u);
}
