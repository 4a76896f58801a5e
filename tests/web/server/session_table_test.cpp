#include "web/server/session_table.h"

#include <gtest/gtest.h>

#include <array>
#include <set>
#include <vector>

namespace {

// The address of the peer in the cases where every page comes from one.
constexpr uint32_t kHere = 0x7F000001;

} // namespace

TEST(SessionTable, ThirteenSessionsTakeTheEntriesInOrderThenTheOldestIsReplaced)
{
    SessionTable table;
    std::vector<int32_t> ids;
    for (int i = 0; i < SessionTable::kEntries; ++i) {
        ids.push_back(table.createSession(drawSessionNumber(), true, kHere));
        EXPECT_EQ(table.findSession(ids.back()), 2 * i + 3);
    }
    EXPECT_EQ(std::set<int32_t>(ids.begin(), ids.end()).size(), 13u);
    // Each creation and each lookup ages the other entries.
    for (int i = 0; i < SessionTable::kEntries; ++i) EXPECT_EQ(table.entry(i).age, 2 * (12 - i));
    const int32_t fourteenth = table.createSession(drawSessionNumber(), true, kHere);
    EXPECT_EQ(table.entry(0).id, fourteenth);
    EXPECT_EQ(table.findSession(ids[0]), -1);
}

// The interface's own pages (a new tab of the operator's browser) take the
// place of sessions never used first, oldest first; when every session has
// been used, the least recently used one goes.
TEST(SessionTable, WithProofNeverUsedSessionsGoFirstThenTheLeastRecentlyUsed)
{
    SessionTable table;
    std::vector<int32_t> ids;
    for (int i = 0; i < SessionTable::kEntries; ++i) ids.push_back(table.createSession(drawSessionNumber(), true, kHere));
    const int32_t live = ids[0];
    const int32_t idle = ids[6];
    EXPECT_EQ(table.findSession(idle), 15);
    EXPECT_EQ(table.findSession(live), 3);
    // The never-used entries are replaced oldest first: 1 to 5, 7 to 12, 1 ...
    std::vector<int> replaced;
    for (int burst = 0; burst < 100; ++burst) {
        std::array<int32_t, SessionTable::kEntries> before{};
        for (int i = 0; i < SessionTable::kEntries; ++i) before[static_cast<std::size_t>(i)] = table.entry(i).id;
        table.createSession(drawSessionNumber(), true, kHere);
        for (int i = 0; i < SessionTable::kEntries; ++i) {
            if (table.entry(i).id != before[static_cast<std::size_t>(i)]) replaced.push_back(i);
        }
        if (burst % 10 == 0) {
            EXPECT_EQ(table.findSession(live), 3) << burst;
        }
    }
    ASSERT_EQ(replaced.size(), 100u);
    EXPECT_EQ(std::vector<int>(replaced.begin(), replaced.begin() + 13),
              (std::vector<int>{1, 2, 3, 4, 5, 7, 8, 9, 10, 11, 12, 1, 2}));
    EXPECT_EQ(table.findSession(idle), 15) << "used once, long ago";
    EXPECT_EQ(table.findSession(live), 3);

    // Every entry used: the least recently used one is replaced.
    for (int i = 0; i < SessionTable::kEntries; ++i) {
        if (i == 0 || i == 6) continue;
        EXPECT_EQ(table.findSession(table.entry(i).id), 2 * i + 3);
    }
    EXPECT_EQ(table.findSession(live), 3);
    table.createSession(drawSessionNumber(), true, kHere);
    EXPECT_EQ(table.findSession(idle), -1);
    EXPECT_EQ(table.entry(6).used, false);
    EXPECT_EQ(table.findSession(live), 3);
}

// The entries of the table as (id, used) pairs: what a creation may change.
std::vector<std::pair<int32_t, bool>> entriesOf(const SessionTable& table)
{
    std::vector<std::pair<int32_t, bool>> entries;
    for (int i = 0; i < SessionTable::kEntries; ++i) entries.emplace_back(table.entry(i).id, table.entry(i).used);
    return entries;
}

// A page that another site loads ("/st" in its image or frame) comes without
// the proof: it takes a free entry or one that such a page made and nobody
// used, never a session in use nor one the interface's own frame set made
// before its frames came; with none left its session takes no entry.
TEST(SessionTable, WithoutProofOnlyFreeEntriesAndUnusedOnesOfSuchPagesAreTaken)
{
    SessionTable table;
    const int32_t live = table.createSession(drawSessionNumber(), true, kHere);
    EXPECT_EQ(table.findSession(live), 3);
    const int32_t loading = table.createSession(drawSessionNumber(), true, kHere);
    std::vector<int> taken;
    for (int burst = 0; burst < 100; ++burst) {
        const auto before = entriesOf(table);
        const int32_t id = table.createSession(drawSessionNumber(), false, kHere);
        const auto after = entriesOf(table);
        for (int i = 0; i < SessionTable::kEntries; ++i)
            if (after[static_cast<std::size_t>(i)] != before[static_cast<std::size_t>(i)]) taken.push_back(i);
        EXPECT_EQ(table.firstSlotOf(id), 2 * taken.back() + 3);
    }
    ASSERT_EQ(taken.size(), 100u);
    EXPECT_EQ(std::vector<int>(taken.begin(), taken.begin() + 13),
              (std::vector<int>{2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 2, 3}));
    EXPECT_EQ(table.findSession(live), 3);
    EXPECT_EQ(table.findSession(loading), 5);

    // Every session in use: the page's session takes no entry and ends none,
    // and its first lookup fails, so that its page asks to renew it.
    for (int i = 2; i < SessionTable::kEntries; ++i) table.findSession(table.entry(i).id);
    const auto before = entriesOf(table);
    std::set<int32_t> outside;
    for (int i = 0; i < 20; ++i) outside.insert(table.createSession(drawSessionNumber(), false, kHere));
    EXPECT_EQ(entriesOf(table), before);
    for (const int32_t id : outside) {
        EXPECT_GE(id, 0);
        EXPECT_EQ(table.firstSlotOf(id), -1);
    }
    EXPECT_EQ(table.findSession(*outside.begin()), -1);
    // The operator's own fourteenth tab takes the least recently used.
    table.createSession(drawSessionNumber(), true, kHere);
    EXPECT_EQ(table.findSession(live), -1);
}

TEST(SessionTable, LookupsAgeEveryUsedEntryUpToTheLimit)
{
    SessionTable table;
    const int32_t a = table.createSession(100, true, kHere);
    table.createSession(200, true, kHere);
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
    const int32_t first = table.createSession(5, true, kHere);
    const int32_t second = table.createSession(5, false, kHere); // same draw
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

// Every session is a page's, from the address it was opened from. A host
// that opens sessions without end (a flood of "/objects.js" with the proof
// of origin) replaces its own once it holds the most, and never the session
// a page from another address is using; on a tie the asker's own go first.
TEST(SessionTable, AnAddressHoldingTheMostSessionsGivesWayToAnother)
{
    constexpr uint32_t kOperator = 0x0A090001;
    constexpr uint32_t kOther = 0x0A090002;
    const auto open = [](SessionTable& table, uint32_t address) {
        table.findSession(table.createSession(drawSessionNumber(), true, address));
    };
    const auto heldBy = [](const SessionTable& table, uint32_t address) {
        int held = 0;
        for (int i = 0; i < SessionTable::kEntries; ++i) held += table.entry(i).address == address ? 1 : 0;
        return held;
    };

    SessionTable flooded;
    const int32_t page = flooded.createSession(drawSessionNumber(), true, kOperator);
    ASSERT_EQ(flooded.findSession(page), 3);
    for (int i = 0; i < 1000; ++i) open(flooded, 0x0A090100 + static_cast<uint32_t>(i % 9));
    EXPECT_EQ(flooded.findSession(page), 3);

    SessionTable shared;
    for (int i = 0; i < SessionTable::kEntries; ++i) open(shared, i < 7 ? kOperator : kHere);
    open(shared, kHere);
    EXPECT_EQ(heldBy(shared, kOperator), 6) << "the address holding the most gives way";
    open(shared, kHere);
    EXPECT_EQ(heldBy(shared, kOperator), 6) << "an asker holding the most replaces its own";

    SessionTable tied;
    for (int i = 0; i < SessionTable::kEntries; ++i) open(tied, i < 6 ? kOperator : i < 12 ? kHere : kOther);
    open(tied, kHere);
    EXPECT_EQ(heldBy(tied, kOperator), 6) << "on a tie the asker's own go first";
    open(tied, kOther);
    EXPECT_EQ(heldBy(tied, kOther), 2);
}
