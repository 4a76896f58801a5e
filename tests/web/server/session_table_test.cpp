#include "tests/web/session_take_check.h"
#include "web/server/session_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <tuple>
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
    int32_t open(uint32_t address)
    {
        const int32_t id = table.createSession(drawSessionNumber(), true, address);
        owners[id] = address;
        return name(id);
    }
    int32_t name(int32_t id)
    {
        find(id);
        return id;
    }
    // The session's first slot, as a request from the page that opened it finds it.
    int find(int32_t id) { return table.findSession(id, owners.try_emplace(id, kHere).first->second); }

    int64_t now = 0;
    SessionTable table;
    std::map<int32_t, uint32_t> owners;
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
        EXPECT_EQ(table.findSession(ids.back(), kHere), 2 * i + 3);
        clocked.advance(seconds(1));
    }
    EXPECT_EQ(std::set<int32_t>(ids.begin(), ids.end()).size(), 13u);
    clocked.name(ids[0]);
    const int32_t fourteenth = table.createSession(drawSessionNumber(), true, kHere);
    EXPECT_EQ(table.entry(1).id, fourteenth);
    EXPECT_EQ(table.findSession(ids[1], kHere), -1);
    EXPECT_EQ(table.findSession(ids[0], kHere), 3);
    EXPECT_EQ(table.findSession(-1, kHere), -1);
}

// Who takes an entry when all 13 are held, by how long ago each was named:
// within a minute it is live, after 10 minutes stale, quiet between.
TEST(SessionTable, TheTimeSinceAnEntryWasNamedDecidesWhoTakesIt)
{
    constexpr uint32_t kAsker = 1;
    constexpr uint32_t kA = 2;
    constexpr uint32_t kB = 3;
    constexpr uint32_t kC = 4;
    struct Group {
        uint32_t address;
        int count;
        milliseconds unnamed; // how long before the creation it was last named
        bool proven = true;   // opened by a page with the proof and named; else opened without it
    };
    struct Case {
        const char* what;
        std::vector<Group> held; // in the order they were opened
        bool withProof;
        std::optional<std::pair<uint32_t, milliseconds>> taken; // the group that gives way
    };
    const milliseconds live = seconds(5);
    // The groups held, then one live tab of each of n other computers.
    const auto withComputers = [live](std::vector<Group> held, uint32_t n) {
        for (uint32_t c = 0; c < n; ++c) held.push_back({0x100 + c, 1, live});
        return held;
    };
    const milliseconds quiet = minutes(3);
    const milliseconds stale = minutes(11);
    const Case cases[] = {
        // The asker holds none beside 13 computers (a share of one), which
        // hold no more than that: a live tab of kA is out of its reach, a
        // quiet one is not.
        {"just under a minute is live", withComputers({{kA, 1, seconds(60) - milliseconds(1)}}, 12), true, std::nullopt},
        {"a minute makes it quiet", withComputers({{kA, 1, seconds(60)}}, 12), true, std::pair{kA, milliseconds(seconds(60))}},
        {"the asker's own live tab", {{kA, 7, live}, {kAsker, 6, live}}, true, std::pair{kAsker, live}},
        {"the asker's own live tab, no proof", {{kA, 12, live}, {kAsker, 1, live}}, false, std::nullopt},
        {"quiet, no proof", {{kA, 13, quiet}}, false, std::nullopt},
        {"just under 10 minutes, no proof", {{kA, 13, minutes(10) - milliseconds(1)}}, false, std::nullopt},
        {"10 minutes make it stale", {{kA, 13, minutes(10)}}, false, std::pair{kA, milliseconds(minutes(10))}},
        {"stale before the asker's own live", {{kA, 1, stale}, {kAsker, 12, live}}, true, std::pair{kA, stale}},
        {"stale before quiet of the most", {{kA, 1, stale}, {kB, 12, quiet}}, true, std::pair{kA, stale}},
        {"stale named longest ago first", {{kA, 6, minutes(20)}, {kB, 7, stale}}, false, std::pair{kA, minutes(20)}},
        {"quiet of the address holding the most", {{kA, 7, quiet}, {kB, 6, quiet}}, true, std::pair{kA, quiet}},
        {"holdings count live tabs too", {{kA, 6, quiet}, {kB, 1, quiet}, {kB, 6, live}}, true, std::pair{kB, quiet}},
        // While an address holds more than its share, an asker under its
        // share takes that address's entries, live ones too, before a
        // computer's only quiet tab, its own included; the closed tabs of a
        // computer holding more than one go before any tab in use.
        {"a computer's closed tabs before a script's tabs in use", {{kA, 3, quiet}, {kB, 10, live}}, true, std::pair{kA, quiet}},
        {"over a share before the asker's own quiet tab", {{kAsker, 1, quiet}, {kA, 12, live}}, true, std::pair{kA, live}},
        // An asker over its share takes its own, however long a tab of
        // another address has been left, until it is stale; one at its share
        // takes first a quiet tab of an address over its share left longer
        // than any of its own; an asker with none, or under its share, takes
        // a tab left for a minute.
        {"over its share, its own live before others' quiet", {{kA, 6, quiet}, {kAsker, 7, live}}, true,
         std::pair{kAsker, live}},
        {"at its share, a quiet tab of one over before its own", {{kA, 7, minutes(9)}, {kAsker, 6, seconds(20)}}, true,
         std::pair{kA, minutes(9)}},
        {"at its share, its own before a closed tab within a share or a tab in use over one",
         {{kA, 3, quiet}, {kB, 4, live}, {kAsker, 3, seconds(20)}, {kC, 3, live}}, true,
         std::pair{kAsker, milliseconds(seconds(20))}},
        {"at a share of one, its own", withComputers({{kA, 1, quiet}, {kAsker, 1, live}}, 11), true, std::pair{kAsker, live}},
        // At its share (3 among four), a closed tab of an address over its
        // share before its own tab in use; its own closed tab named longer ago
        // before that; over its share, never another's.
        {"at its share, a closed tab of one over before its own in use",
         {{kA, 3, live}, {kA, 2, quiet}, {kB, 3, live}, {kAsker, 3, live}, {kC, 2, live}}, true, std::pair{kA, quiet}},
        {"at its share, its own closed tab named longer ago first",
         {{kA, 3, live}, {kA, 2, quiet}, {kB, 3, live}, {kAsker, 2, live}, {kAsker, 1, minutes(5)}, {kC, 2, live}}, true,
         std::pair{kAsker, minutes(5)}},
        {"over its share, its own in use before a closed tab of one over",
         {{kA, 3, live}, {kA, 2, quiet}, {kAsker, 5, seconds(20)}, {kC, 3, live}}, true, std::pair{kAsker, milliseconds(seconds(20))}},
        {"at its share, no proof", {{kA, 7, quiet}, {kAsker, 6, live}}, false, std::nullopt},
        {"with none, over a share before a computer's only quiet tab", {{kA, 1, quiet}, {kB, 12, live}}, true,
         std::pair{kB, live}},
        {"with none beside 13 computers, a closed tab", withComputers({{kA, 1, quiet}}, 12), true, std::pair{kA, quiet}},
        {"with none beside 13 live computers, nothing", withComputers({}, 13), true, std::nullopt},
        {"under its share, quiet of others before its own live", {{kA, 8, quiet}, {kAsker, 3, live}, {kB, 2, live}}, true,
         std::pair{kA, quiet}},
        {"the asker's own quiet when it holds the most", {{kAsker, 7, quiet}, {kA, 6, quiet}}, true, std::pair{kAsker, quiet}},
        {"the asker's own quiet on a tie", {{kA, 6, quiet}, {kAsker, 6, quiet}, {kB, 1, live}}, true, std::pair{kAsker, quiet}},
        {"quiet named longest ago first", {{kA, 6, minutes(8)}, {kA, 7, quiet}}, true, std::pair{kA, minutes(8)}},
        // A person's fourteenth tab ends a tab they left, not the one they
        // opened last, however little it has asked since.
        {"the asker's own left tab before its newest", {{kAsker, 12, quiet}, {kAsker, 1, live}}, true, std::pair{kAsker, quiet}},
        {"the asker's own live named longest ago", {{kAsker, 12, seconds(20)}, {kAsker, 1, live}}, true,
         std::pair{kAsker, milliseconds(seconds(20))}},
        // An asker under its share takes a live tab of the address holding
        // the most when that holds more than its share: first one no proven
        // request named, then the one named longest ago; never without proof.
        {"live over a share", {{kA, 13, live}}, true, std::pair{kA, live}},
        {"live over a share, no proof", {{kA, 13, live}}, false, std::nullopt},
        {"over a share before the asker's own live", {{kA, 12, live}, {kAsker, 1, live}}, true, std::pair{kA, live}},
        {"of the address holding the most", {{kA, 6, seconds(30)}, {kB, 7, live}}, true, std::pair{kB, live}},
        {"over a share, named longest ago", {{kA, 7, seconds(30)}, {kA, 6, live}}, true,
         std::pair{kA, milliseconds(seconds(30))}},
        {"over a share, never named first", {{kA, 1, seconds(30)}, {kA, 12, live, false}}, true, std::pair{kA, live}},
        {"never named, no proof", {{kA, 12, live, false}, {kA, 1, live}}, false, std::nullopt},
        {"an asker at its share takes its own", {{kA, 4, live}, {kB, 5, live}, {kAsker, 4, seconds(20)}}, true,
         std::pair{kAsker, milliseconds(seconds(20))}},
        // The quiet entries of every address over its share go first, not
        // only those of the address holding the most (shares of 2 among five).
        {"a closed tab of an address over its share before tabs in use of the most",
         {{kA, 4, live}, {kB, 3, live}, {kC, 3, live}, {0x100, 3, minutes(5)}}, true, std::pair{0x100u, minutes(5)}},
        // Shares of 3 among four: kA over by 4, kB by 1.
        {"quiet over a share, named longest ago first", {{kA, 5, live}, {kA, 2, minutes(2)}, {kB, 4, minutes(5)}, {kC, 2, live}},
         true, std::pair{kB, minutes(5)}},
        {"quiet over a share named as long ago, the most over first",
         {{kA, 5, live}, {kA, 2, quiet}, {kB, 4, quiet}, {kC, 2, live}}, true, std::pair{kA, quiet}},
        {"quiet over a share, never named first",
         {{kA, 5, live}, {kA, 2, minutes(5)}, {kB, 4, minutes(2), false}, {kC, 2, live}}, true, std::pair{kB, minutes(2)}},
        // Two addresses hold the most: whichever holds the tab named longest
        // ago gives it, whatever their numbers.
        {"a tie for the most, the lower address", {{kA, 5, live}, {kB, 5, seconds(20)}, {kC, 3, live}}, true,
         std::pair{kB, milliseconds(seconds(20))}},
        {"a tie for the most, the higher address", {{kA, 5, seconds(20)}, {kB, 5, live}, {kC, 3, live}}, true,
         std::pair{kA, milliseconds(seconds(20))}},
        // Nobody over its share (fourteen holders, a share of one): the quiet
        // tab named longest ago.
        {"quiet within a share, named longest ago first", withComputers({{kA, 1, minutes(2)}, {kB, 1, minutes(5)}}, 11), true,
         std::pair{kB, minutes(5)}},
        {"quiet within a share, the other way round", withComputers({{kA, 1, minutes(5)}, {kB, 1, minutes(2)}}, 11), true,
         std::pair{kA, minutes(5)}},
    };
    // Runs the case with every address renumbered by number: the group
    // that gave way, what is wrong with the take, and the class taken.
    struct Outcome {
        std::optional<std::pair<uint32_t, milliseconds>> taken;
        std::string broken;
        give_way_check::VictimClass victimClass;
    };
    const auto run = [](const Case& c, uint32_t (*number)(uint32_t)) {
        ClockedTable clocked;
        clocked.now = std::chrono::nanoseconds(minutes(60)).count();
        std::map<int32_t, std::pair<uint32_t, milliseconds>> groupOf;
        for (const Group& g : c.held) {
            const int64_t then = clocked.now;
            clocked.now -= std::chrono::nanoseconds(g.unnamed).count();
            for (int i = 0; i < g.count; ++i) {
                const int32_t id = g.proven ? clocked.open(number(g.address))
                                            : clocked.table.createSession(drawSessionNumber(), false, number(g.address));
                groupOf[id] = {g.address, g.unnamed};
            }
            clocked.now = then;
        }
        EXPECT_EQ(groupOf.size(), 13u) << c.what;
        const session_take_check::Entries before = session_take_check::entriesOf(clocked.table);
        const int32_t id = clocked.table.createSession(drawSessionNumber(), c.withProof, number(kAsker));
        const int slot = clocked.table.firstSlotOf(id);
        Outcome outcome;
        for (const auto& [held, group] : groupOf)
            if (clocked.table.firstSlotOf(held) < 0) outcome.taken = group;
        std::tie(outcome.broken, outcome.victimClass) =
            session_take_check::check(before, clocked.now, number(kAsker), c.withProof, slot < 0 ? -1 : (slot - 3) / 2);
        return outcome;
    };
    for (const Case& c : cases) {
        const Outcome outcome = run(c, [](uint32_t address) { return address; });
        EXPECT_EQ(outcome.taken, c.taken) << c.what;
        EXPECT_EQ(outcome.broken, "") << c.what;
        const Outcome renumbered = run(c, [](uint32_t address) { return ~address; });
        EXPECT_EQ(renumbered.victimClass, outcome.victimClass) << c.what << ", the addresses' order reversed";
    }
}

// Computers with tabs in use and one whose tabs were closed over a minute,
// then newcomers opening pages one after another, every tab in use naming
// its session every second: whose sessions go, with the properties of
// every take checked after each.
TEST(SessionTable, ClosedTabsGoBeforeTabsInUse)
{
    struct Case {
        const char* what;
        std::vector<int> inUse; // tabs of each computer in use
        int closed;             // tabs of another computer, closed one after another a minute before
        int newcomers;
        std::vector<int> inUseAfter;
        int closedAfter;
    };
    const Case cases[] = {
        // Shares of 2 among five: the closed tabs' computer is over by one,
        // and its tab closed longest ago goes.
        {"one newcomer", {4, 3, 3}, 3, 1, {4, 3, 3}, 2},
        // The second newcomer makes shares of 2 among six: the closed tabs'
        // computer holds its share then, and its closed tabs still go before
        // any tab in use.
        {"two newcomers", {4, 3, 3}, 3, 2, {4, 3, 3}, 1},
        // Its last closed tab is a computer's only one: while others are over
        // their share, the computer holding the most gives its least
        // recently named instead.
        {"three newcomers", {4, 3, 3}, 3, 3, {3, 3, 3}, 1},
        // Four closed tabs: its computer is still over its share for the
        // second newcomer, whose page takes another of them.
        {"two newcomers, four closed", {4, 3, 2}, 4, 2, {4, 3, 2}, 2},
    };
    for (const Case& c : cases) {
        ClockedTable clocked;
        std::vector<std::vector<int32_t>> tabs;
        for (std::size_t computer = 0; computer < c.inUse.size(); ++computer) {
            tabs.emplace_back();
            for (int i = 0; i < c.inUse[computer]; ++i) tabs.back().push_back(clocked.open(0x0A090001 + computer));
        }
        std::vector<int32_t> closed;
        for (int i = 0; i < c.closed; ++i) closed.push_back(clocked.open(0x0A090009));
        const auto nameTabsInUse = [&] {
            for (const std::vector<int32_t>& computer : tabs)
                for (const int32_t tab : computer) clocked.find(tab);
        };
        for (int second = 0; second <= 90; ++second) {
            if (second < 30) clocked.name(closed[static_cast<std::size_t>(second % c.closed)]);
            nameTabsInUse();
            clocked.advance(seconds(1));
        }
        for (int n = 0; n < c.newcomers; ++n) {
            const session_take_check::Entries before = session_take_check::entriesOf(clocked.table);
            const uint32_t newcomer = 0x0A090010 + static_cast<uint32_t>(n);
            const int slot = clocked.table.firstSlotOf(clocked.open(newcomer));
            ASSERT_GE(slot, 0) << c.what;
            EXPECT_EQ(session_take_check::check(before, clocked.now, newcomer, true, (slot - 3) / 2).first, "") << c.what;
            clocked.advance(seconds(1));
            nameTabsInUse();
        }
        const auto held = [&clocked](const std::vector<int32_t>& ids) {
            return static_cast<int>(std::ranges::count_if(ids, [&clocked](int32_t id) { return clocked.table.firstSlotOf(id) >= 0; }));
        };
        std::vector<int> inUseAfter;
        for (const std::vector<int32_t>& computer : tabs) inUseAfter.push_back(held(computer));
        EXPECT_EQ(inUseAfter, c.inUseAfter) << c.what;
        EXPECT_EQ(held(closed), c.closedAfter) << c.what;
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
    EXPECT_EQ(clocked.find(tooSoon), -1);
    clocked.advance(minutes(10));
    const int32_t bookmark = clocked.table.createSession(drawSessionNumber(), false, 0x0A090002);
    EXPECT_EQ(clocked.find(bookmark), 3) << "the tab left longest ago";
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
                ASSERT_EQ(clocked.find(page), 3) << flooders << " addresses, round " << round;
            }
        }
    }
}

// One address that keeps every entry live (another site's page bursting
// "/st" in the operator's browser, a script fetching "/objects.js" every
// 4.6 s, nine addresses reading it without end) keeps no other computer
// out: pages from two other addresses, opened after a minute of it, get a
// session and keep it through a minute more, and so does the operator's own
// tab, opened before it. Every tab names its session every 100 ms.
TEST(SessionTable, NoFloodKeepsTheOtherComputersOut)
{
    constexpr uint32_t kOperator = 0x0A090001;
    struct Case {
        const char* what;
        std::function<void(ClockedTable&, int tick)> flood; // one tick: 100 ms
    };
    const Case cases[] = {
        {"another site's /st from the operator's address",
         [](ClockedTable& c, int) { c.table.createSession(drawSessionNumber(), false, kOperator); }},
        {"a script fetching /objects.js every 4.6 s",
         [](ClockedTable& c, int tick) {
             if (tick % 46 == 0) c.open(0x0A090050);
         }},
        {"nine addresses reading /objects.js",
         [](ClockedTable& c, int) {
             for (uint32_t a = 0; a < 9; ++a) c.open(0x0A090100 + a);
         }},
    };
    // A lambda per case, so that a failed assertion ends its case only.
    const auto check = [](const Case& c) {
        ClockedTable clocked;
        std::vector<int32_t> tabs{clocked.open(kOperator)};
        const auto run = [&](int from, int ticks) {
            for (int tick = from; tick < from + ticks; ++tick) {
                c.flood(clocked, tick);
                clocked.advance(milliseconds(100));
                for (const int32_t tab : tabs) ASSERT_GE(clocked.find(tab), 0) << c.what << ", tick " << tick;
            }
        };
        run(0, 600);
        for (const uint32_t other : {0x0A090002u, 0x0A090003u}) {
            tabs.push_back(clocked.open(other));
            ASSERT_GE(clocked.table.firstSlotOf(tabs.back()), 0) << c.what;
        }
        run(600, 600);
    };
    for (const Case& c : cases) check(c);
}

// A tab named for 10 s and then hidden (a hidden tab asks for nothing) while
// scripts at other addresses each open a session with the proof every 4 s
// (or 2 s), and other computers' tabs name theirs every second: 75 s later
// the tab still holds its session, whoever holds the other entries, and so
// it does when a computer holding none opens a page then while a script
// holds more than its share (the script's excess gives way). Only when no
// address holds more than its share does a computer that holds none take
// the entry of a tab left for a minute (as it takes a closed tab's). No
// computer's live tab is ever taken.
TEST(SessionTable, ABusyScriptNeverEndsATabInTheBackground)
{
    constexpr uint32_t kTab = 0x0A090001;
    constexpr uint32_t kScript = 0x0A090002;
    constexpr uint32_t kOtherScript = 0x0A090003;
    constexpr uint32_t kNewcomer = 0x0A090004;
    struct Case {
        const char* what;
        std::vector<uint32_t> scripts;
        uint32_t computers; // other computers with one live tab each
        bool kept;
        int every = 4;          // seconds between a script's sessions
        bool newcomer = false;  // a computer holding none opens a page at 75 s
    };
    const Case cases[] = {
        {"a script that fills the table itself", {kScript}, 0, true},
        {"a script beside 11 computers' tabs", {kScript}, 11, true},
        {"two scripts", {kScript, kOtherScript}, 0, true},
        {"a script holding none beside 12 computers' tabs", {kScript}, 12, false},
        {"a script every 2 s, then a computer holding none", {kScript}, 0, true, 2, true},
        {"two scripts, then a computer holding none", {kScript, kOtherScript}, 0, true, 4, true},
        {"a script within its share beside 11 computers' tabs, then a computer holding none", {kScript}, 11, false, 2, true},
    };
    for (const Case& c : cases) {
        ClockedTable clocked;
        const int32_t tab = clocked.open(kTab);
        std::vector<int32_t> computers;
        for (uint32_t i = 0; i < c.computers; ++i) computers.push_back(clocked.open(0x0A090100 + i));
        for (int second = 0; second < 85; ++second) {
            if (second <= 10) clocked.name(tab);
            for (const int32_t other : computers) ASSERT_GE(clocked.find(other), 0) << c.what << ", " << second;
            if (second % c.every == 0)
                for (const uint32_t script : c.scripts) clocked.open(script);
            if (c.newcomer && second == 75) {
                ASSERT_GE(clocked.table.firstSlotOf(clocked.open(kNewcomer)), 0) << c.what;
            }
            clocked.advance(seconds(1));
        }
        EXPECT_EQ(clocked.find(tab) >= 0, c.kept) << c.what;
    }
}

// A computer that names every other computer's session every 20 s keeps
// none of them live: a minute after their tabs were left, a new computer
// gets one.
TEST(SessionTable, NamingAnotherAddresssSessionKeepsItNot)
{
    ClockedTable clocked;
    std::vector<int32_t> tabs;
    for (uint32_t a = 0; a < SessionTable::kEntries; ++a) tabs.push_back(clocked.open(0x0A090001 + a));
    for (int round = 0; round <= 4; ++round) {
        for (const int32_t tab : tabs) ASSERT_GE(clocked.table.findSession(tab, 0x0A0900F0), 0) << round;
        clocked.advance(seconds(20));
    }
    EXPECT_GE(clocked.table.firstSlotOf(clocked.open(0x0A0900FF)), 0);
}

// Thirteen computers with a tab each: each holds its share, so a page from
// a fourteenth, opened again and again with the proof, ends none of them.
TEST(SessionTable, AnAddressWithinItsShareKeepsItsLiveTab)
{
    ClockedTable clocked;
    std::vector<int32_t> tabs;
    for (uint32_t a = 0; a < SessionTable::kEntries; ++a) tabs.push_back(clocked.open(0x0A090001 + a));
    for (int i = 0; i < 100; ++i) {
        EXPECT_EQ(clocked.table.firstSlotOf(clocked.table.createSession(drawSessionNumber(), true, 0x0A0900FF)), -1);
        clocked.advance(milliseconds(100));
        for (const int32_t tab : tabs) ASSERT_GE(clocked.find(tab), 0) << i;
    }
}

// A page that another site loads ("/st" in its image or frame) comes without
// the proof: while every entry is named within 10 minutes its session takes
// none that a proven request named or another address made, and ends none;
// its first lookup fails, so that its page asks to renew it.
TEST(SessionTable, WithoutProofNothingAnotherAddressHoldsOrAProvenRequestNamedIsTaken)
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
    EXPECT_EQ(clocked.find(typed), 2 * 4 + 3) << "the burst's entry made longest ago";
    for (int i = 0; i < 40; ++i) table.createSession(drawSessionNumber(), false, kHere);
    EXPECT_EQ(clocked.find(typed), 2 * 4 + 3) << "a named tab is kept";
}

TEST(SessionTable, DrawnIdsInUseAreRaisedAndNewSlotsResetTheirPresses)
{
    SessionTable table;
    ASSERT_TRUE(table.presses().take(3, kHere, 1));
    ASSERT_TRUE(table.presses().take(4, kHere, 1));
    ASSERT_TRUE(table.presses().take(29, kHere, 1));
    const int32_t first = table.createSession(5, true, kHere);
    const int32_t second = table.createSession(5, false, kHere); // same draw
    EXPECT_EQ(first, 5);
    EXPECT_EQ(second, 6);
    EXPECT_TRUE(table.presses().take(3, kHere, 1)) << "the new session's first press";
    EXPECT_TRUE(table.presses().take(4, kHere, 1)) << "the new session's first press in its second slot";
    EXPECT_FALSE(table.presses().take(29, kHere, 1)) << "the remote control's record is kept";
}

namespace {

// A random source whose draws give 0 twice (once through the bit above the
// id's range) and then 5.
int sourceCalls = 0;
void zeroTwiceThenFive(std::span<uint8_t> out)
{
    const uint8_t draws[][2] = {{0x80, 0x00}, {0x00, 0x00}, {0x00, 0x05}};
    const auto* draw = draws[std::min(sourceCalls++, 2)];
    out[0] = draw[0];
    out[1] = draw[1];
}

} // namespace

// 0 names no session yet: a page that holds it would start a new session
// with every request instead of naming its own.
TEST(SessionTable, ADrawnIdIsNeverZero)
{
    EXPECT_EQ(drawSessionNumber(zeroTwiceThenFive), 5);
    EXPECT_EQ(sourceCalls, 3);
}

// Ids come from the system's random source, not from a generator seeded with
// the start time: two servers started in the same second, or a page that saw
// one id, cannot tell the next.
TEST(SessionTable, DrawnIdsAreSpreadOverTheirRange)
{
    std::set<int32_t> drawn;
    for (int i = 0; i < 64; ++i) {
        const int32_t id = drawSessionNumber();
        EXPECT_GE(id, 1);
        EXPECT_LE(id, 32767);
        drawn.insert(id);
    }
    // 64 draws from 32768 numbers repeat one about once in 16 runs; 8 repeats
    // would take far longer than the universe has had.
    EXPECT_GT(drawn.size(), 56u);
}
