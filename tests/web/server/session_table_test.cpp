#include "web/server/session_table.h"

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <optional>
#include <set>
#include <utility>
#include <vector>

namespace {

// The address of the peer in the cases where every page comes from one.
constexpr uint32_t kHere = 0x7F000001;

// A table on a clock the test moves.
class ClockedTable {
public:
    ClockedTable() : table([this] { return now; }) {}
    void advance(std::chrono::nanoseconds by) { now += by.count(); }
    // A page as the web app opens it: a session created and named at once.
    int32_t open(uint32_t address) { return name(table.createSession(drawSessionNumber(), true, address)); }
    int32_t name(int32_t id)
    {
        table.findSession(id);
        return id;
    }

    int64_t now = 0;
    SessionTable table;
};

using std::chrono::milliseconds;
using std::chrono::minutes;
using std::chrono::seconds;

} // namespace

TEST(SessionTable, ThirteenSessionsTakeTheEntriesInOrderThenTheLeastRecentlyNamedIsReplaced)
{
    ClockedTable clocked;
    SessionTable& table = clocked.table;
    std::vector<int32_t> ids;
    for (int i = 0; i < SessionTable::kEntries; ++i) {
        ids.push_back(table.createSession(drawSessionNumber(), true, kHere));
        EXPECT_EQ(table.findSession(ids.back()), 2 * i + 3);
        clocked.advance(seconds(1));
    }
    EXPECT_EQ(std::set<int32_t>(ids.begin(), ids.end()).size(), 13u);
    clocked.name(ids[0]);
    const int32_t fourteenth = table.createSession(drawSessionNumber(), true, kHere);
    EXPECT_EQ(table.entry(1).id, fourteenth);
    EXPECT_EQ(table.findSession(ids[1]), -1);
    EXPECT_EQ(table.findSession(ids[0]), 3);
    EXPECT_EQ(table.findSession(-1), -1);
}

// Who takes an entry when all 13 are held, by how long ago each was named:
// within a minute it is live, after 10 minutes stale, idle between.
TEST(SessionTable, TheTimeSinceAnEntryWasNamedDecidesWhoTakesIt)
{
    constexpr uint32_t kAsker = 1;
    constexpr uint32_t kA = 2;
    constexpr uint32_t kB = 3;
    struct Group {
        uint32_t address;
        int count;
        milliseconds unnamed; // how long before the creation it was last named
    };
    struct Case {
        const char* what;
        std::vector<Group> held; // in the order they were opened
        bool withProof;
        std::optional<std::pair<uint32_t, milliseconds>> taken; // the group that gives way
    };
    const milliseconds live = seconds(5);
    const milliseconds idle = minutes(3);
    const milliseconds stale = minutes(11);
    const Case cases[] = {
        {"another address's live tab", {{kA, 13, live}}, true, std::nullopt},
        {"another address's live tab, no proof", {{kA, 13, live}}, false, std::nullopt},
        {"just under a minute is live", {{kA, 13, seconds(60) - milliseconds(1)}}, true, std::nullopt},
        {"the asker's own live tab", {{kA, 12, live}, {kAsker, 1, live}}, true, std::pair{kAsker, live}},
        {"the asker's own live tab, no proof", {{kA, 12, live}, {kAsker, 1, live}}, false, std::nullopt},
        {"a minute makes it idle", {{kA, 13, seconds(60)}}, true, std::pair{kA, milliseconds(seconds(60))}},
        {"idle, no proof", {{kA, 13, idle}}, false, std::nullopt},
        {"just under 10 minutes, no proof", {{kA, 13, minutes(10) - milliseconds(1)}}, false, std::nullopt},
        {"10 minutes make it stale", {{kA, 13, minutes(10)}}, false, std::pair{kA, milliseconds(minutes(10))}},
        {"stale before the asker's own live", {{kA, 1, stale}, {kAsker, 12, live}}, true, std::pair{kA, stale}},
        {"stale before idle of the most", {{kA, 1, stale}, {kB, 12, idle}}, true, std::pair{kA, stale}},
        {"stale named longest ago first", {{kA, 6, minutes(20)}, {kB, 7, stale}}, false, std::pair{kA, minutes(20)}},
        {"idle of the address holding the most", {{kA, 7, idle}, {kB, 6, idle}}, true, std::pair{kA, idle}},
        {"holdings count live tabs too", {{kA, 6, idle}, {kB, 1, idle}, {kB, 6, live}}, true, std::pair{kB, idle}},
        {"never another's live, however much it holds", {{kA, 3, idle}, {kB, 10, live}}, true, std::pair{kA, idle}},
        {"idle of others before the asker's own live", {{kA, 6, idle}, {kAsker, 7, live}}, true, std::pair{kA, idle}},
        {"the asker's own idle when it holds the most", {{kAsker, 7, idle}, {kA, 6, idle}}, true, std::pair{kAsker, idle}},
        {"the asker's own idle on a tie", {{kA, 6, idle}, {kAsker, 6, idle}, {kB, 1, live}}, true, std::pair{kAsker, idle}},
        {"idle named longest ago first", {{kA, 6, minutes(8)}, {kA, 7, idle}}, true, std::pair{kA, minutes(8)}},
        // A person's fourteenth tab ends a tab they left, not the one they
        // opened last, however little it has asked since.
        {"the asker's own left tab before its newest", {{kAsker, 12, idle}, {kAsker, 1, live}}, true, std::pair{kAsker, idle}},
        {"the asker's own live named longest ago", {{kAsker, 12, seconds(20)}, {kAsker, 1, live}}, true,
         std::pair{kAsker, milliseconds(seconds(20))}},
    };
    for (const Case& c : cases) {
        ClockedTable clocked;
        clocked.now = std::chrono::nanoseconds(minutes(60)).count();
        std::map<int32_t, std::pair<uint32_t, milliseconds>> groupOf;
        for (const Group& g : c.held) {
            const int64_t then = clocked.now;
            clocked.now -= std::chrono::nanoseconds(g.unnamed).count();
            for (int i = 0; i < g.count; ++i) groupOf[clocked.open(g.address)] = {g.address, g.unnamed};
            clocked.now = then;
        }
        ASSERT_EQ(groupOf.size(), 13u) << c.what;
        const int32_t id = clocked.table.createSession(drawSessionNumber(), c.withProof, kAsker);
        std::optional<std::pair<uint32_t, milliseconds>> taken;
        for (const auto& [held, group] : groupOf)
            if (clocked.table.firstSlotOf(held) < 0) taken = group;
        EXPECT_EQ(taken, c.taken) << c.what;
        EXPECT_EQ(clocked.table.findSession(id) >= 0, c.taken.has_value()) << c.what;
    }
}

// A bookmarked or typed "/st" at a plain-http address carries no proof of
// origin: after a day of tabs opened and closed it still opens, once they
// have been left 10 minutes.
TEST(SessionTable, ABookmarkOpensTenMinutesAfterTheLastTabClosed)
{
    ClockedTable clocked;
    for (int i = 0; i < SessionTable::kEntries; ++i) {
        clocked.open(i < 7 ? kHere : 0x0A090001);
        clocked.advance(seconds(20));
    }
    const int32_t tooSoon = clocked.table.createSession(drawSessionNumber(), false, 0x0A090002);
    EXPECT_EQ(clocked.table.findSession(tooSoon), -1);
    clocked.advance(minutes(10));
    const int32_t bookmark = clocked.table.createSession(drawSessionNumber(), false, 0x0A090002);
    EXPECT_EQ(clocked.table.findSession(bookmark), 3) << "the tab left longest ago";
}

// Thirteen or twenty addresses that each open sessions with the proof of
// origin a hundred times a second for a minute never end a live tab of
// another address, which names its session every 100 ms.
TEST(SessionTable, AddressesOpeningSessionsFastNeverTakeALiveTab)
{
    constexpr uint32_t kOperator = 0x0A090001;
    for (const uint32_t flooders : {13u, 20u}) {
        ClockedTable clocked;
        const int32_t page = clocked.open(kOperator);
        for (int round = 1; round <= 6000; ++round) {
            for (uint32_t f = 0; f < flooders; ++f) clocked.open(0x0A090100 + f);
            clocked.advance(milliseconds(10));
            if (round % 10 == 0) {
                ASSERT_EQ(clocked.table.findSession(page), 3) << flooders << " addresses, round " << round;
            }
        }
    }
}

// A page that another site loads ("/st" in its image or frame) comes without
// the proof: while every entry is named within 10 minutes its session takes
// none that a proven request named or another address made, and ends none;
// its first lookup fails, so that its page asks to renew it.
TEST(SessionTable, WithoutProofOnlyFreeAndStaleEntriesAreTaken)
{
    constexpr uint32_t kThere = 0x0A090001;
    ClockedTable clocked;
    SessionTable& table = clocked.table;
    for (int i = 0; i < 2; ++i) EXPECT_EQ(table.firstSlotOf(table.createSession(drawSessionNumber(), false, kThere)), 2 * i + 3);
    for (int i = 2; i < SessionTable::kEntries; ++i) clocked.open(kHere);
    clocked.advance(minutes(9));
    std::vector<int32_t> before;
    for (int i = 0; i < SessionTable::kEntries; ++i) before.push_back(table.entry(i).id);
    for (int i = 0; i < 20; ++i) {
        const int32_t id = table.createSession(drawSessionNumber(), false, kHere);
        EXPECT_GE(id, 0);
        EXPECT_EQ(table.firstSlotOf(id), -1);
    }
    for (int i = 0; i < SessionTable::kEntries; ++i) EXPECT_EQ(table.entry(i).id, before[static_cast<std::size_t>(i)]);
}

// Another site's bursts of "/st" in the operator's own browser leave entries
// that no tab ever named: the operator's typed "/st" right after takes the
// oldest of them, and its tab, once named, is no longer theirs to take.
TEST(SessionTable, AnEntryItsOwnAddressMadeWithoutProofAndNobodyNamedIsTakenWithoutProof)
{
    ClockedTable clocked;
    SessionTable& table = clocked.table;
    for (int i = 0; i < 4; ++i) clocked.open(kHere);
    for (int i = 4; i < SessionTable::kEntries; ++i) {
        table.createSession(drawSessionNumber(), false, kHere);
        clocked.advance(milliseconds(10));
    }
    const int32_t typed = table.createSession(drawSessionNumber(), false, kHere);
    EXPECT_EQ(clocked.table.findSession(typed), 2 * 4 + 3) << "the burst's entry made longest ago";
    for (int i = 0; i < 40; ++i) table.createSession(drawSessionNumber(), false, kHere);
    EXPECT_EQ(clocked.table.findSession(typed), 2 * 4 + 3) << "a named tab is kept";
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
