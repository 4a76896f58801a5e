#include "web/server/session_table.h"

#include <gtest/gtest.h>

#include <set>

TEST(SessionTable, ThirteenSessionsTakeTheEntriesInOrderThenTheOldestIsReplaced)
{
    SessionTable table;
    std::minstd_rand generator(7);
    std::vector<int32_t> ids;
    for (int i = 0; i < SessionTable::kEntries; ++i) {
        ids.push_back(table.createSession(generator));
        EXPECT_EQ(table.findSession(ids.back()), 2 * i + 3);
    }
    EXPECT_EQ(std::set<int32_t>(ids.begin(), ids.end()).size(), 13u);
    for (int i = 0; i < SessionTable::kEntries; ++i) EXPECT_EQ(table.entry(i).age, 12 - i);
    const int32_t fourteenth = table.createSession(generator);
    EXPECT_EQ(table.entry(0).id, fourteenth);
    EXPECT_EQ(table.findSession(ids[0]), -1);
}

TEST(SessionTable, LookupsAgeEveryUsedEntryUpToTheLimit)
{
    SessionTable table;
    std::minstd_rand generator(1);
    const int32_t a = table.createSession(generator);
    table.createSession(generator);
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
    std::minstd_rand a(5), b(5);
    const int32_t first = table.createSession(a);
    const int32_t second = table.createSession(b); // same draw
    EXPECT_EQ(second, first + 1);
    EXPECT_EQ(table.lastPress(3), 0);
    EXPECT_EQ(table.lastPress(29), -1);
    table.setLastPress(40, 1); // outside the 31 slots: ignored
    EXPECT_EQ(table.lastPress(40), -1);
}
