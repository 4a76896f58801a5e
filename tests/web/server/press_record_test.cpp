#include "web/server/press_record.h"

#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <cstdint>
#include <map>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr int kSessionSlot = 5;
constexpr int kRemoteControlSlot = 29;
constexpr uint32_t kScriptHost = 0x0A000001;
constexpr uint32_t kOtherHost = 0x0A000002;

// The pages of one session pressing in turn, each counting on from a random
// start of its own, with copies of recent presses (a request sent again after
// its answer was lost) between them, in any order: after every step, a press
// is taken exactly when no earlier step carried its page and number.
TEST(PressRecord, EveryPressOfTheSessionsPagesIsTakenOnceWhateverTheOrder)
{
    for (unsigned seed = 1; seed <= 200; ++seed) {
        std::mt19937 random(seed);
        PressRecord record;
        std::vector<int32_t> nextOfPage;
        std::vector<std::pair<int, int32_t>> made; // page, number
        std::set<std::pair<int, int32_t>> taken;
        for (int step = 0; step < 300; ++step) {
            const unsigned what = random() % 10;
            std::pair<int, int32_t> press;
            if (nextOfPage.empty() || what == 0) {
                // A page loads: a menu click, a reload or a duplicated tab.
                nextOfPage.push_back(1 + static_cast<int32_t>(random() % (1u << 30)));
                continue;
            }
            if (what < 4 && !made.empty()) {
                // A copy of one of the last 64 presses, whichever page made it.
                const std::size_t back = random() % std::min<std::size_t>(made.size(), 64);
                press = made[made.size() - 1 - back];
            } else {
                const int page = static_cast<int>(random() % nextOfPage.size());
                press = {page, nextOfPage[static_cast<std::size_t>(page)]++};
                made.push_back(press);
            }
            const bool isNew = taken.insert(press).second;
            ASSERT_EQ(record.take(kSessionSlot, kScriptHost, press.second), isNew)
                << "seed " << seed << " step " << step << ": page " << press.first << " press " << press.second;
        }
    }
}

// A clock the test moves, for the record's script window.
struct ClockedRecord {
    int64_t now = 0;
    PressRecord record{[this] { return now; }};
    void advance(std::chrono::nanoseconds by) { now += by.count(); }
};

// Scripts at a few addresses follow the README: every press gets a number
// drawn at random, and a request whose answer was lost is sent again whole
// within the minute (here one of the address's last five requests, at most
// fifteen presses back). Requests carry one to three presses, scripts run
// again and again within a second, several share an address. After every
// step a press is taken exactly when it is no copy: every press of a request
// sent again is a copy, every other press is new.
TEST(PressRecord, ScriptsFollowingTheReadmeHaveEveryPressDoneOnce)
{
    struct Request {
        std::vector<int32_t> presses;
        int64_t firstSentNs;
    };
    constexpr int64_t kWindowNs = std::chrono::nanoseconds(PressRecord::kScriptCopyWindow).count();
    for (unsigned seed = 1; seed <= 100; ++seed) {
        std::mt19937 random(seed);
        ClockedRecord clocked;
        std::map<uint32_t, std::vector<Request>> sent;
        for (int step = 0; step < 400; ++step) {
            const uint32_t address = kScriptHost + random() % 3;
            std::vector<Request>& own = sent[address];
            const bool again = !own.empty() && random() % 3 == 0;
            const std::size_t back = own.empty() ? 0 : random() % std::min<std::size_t>(own.size(), 5);
            const Request last = own.empty() ? Request{} : own[own.size() - 1 - back];
            if (again && clocked.now - last.firstSentNs < kWindowNs) {
                for (const int32_t press : last.presses)
                    ASSERT_FALSE(clocked.record.take(kRemoteControlSlot, address, press))
                        << "seed " << seed << " step " << step;
            } else {
                Request request{{}, clocked.now};
                for (unsigned n = 1 + random() % 3; n > 0; --n)
                    request.presses.push_back(std::uniform_int_distribution<int32_t>(1, INT32_MAX)(random));
                for (const int32_t press : request.presses)
                    ASSERT_TRUE(clocked.record.take(kRemoteControlSlot, address, press))
                        << "seed " << seed << " step " << step;
                own.push_back(request);
            }
            clocked.advance(std::chrono::milliseconds(random() % 3000));
        }
    }
}

// The slots no session owns tell a copy by its number among the last
// presses of the same address within the script window; each slot keeps
// its own record.
TEST(PressRecord, SharedSlotsTellCopiesByAddressWithinAMinute)
{
    using std::chrono::seconds;
    struct Press {
        int slot;
        uint32_t address;
        int32_t number;
        seconds after; // since the step before
        bool taken;
    };
    const std::vector<Press> presses = {
        {kRemoteControlSlot, kScriptHost, 7001, seconds(0), true},
        {kRemoteControlSlot, kScriptHost, 7002, seconds(0), true},
        {kRemoteControlSlot, kScriptHost, 7001, seconds(1), false}, // the request sent again
        {kRemoteControlSlot, kScriptHost, 7002, seconds(0), false},
        {kRemoteControlSlot, kOtherHost, 7001, seconds(0), true},   // another computer's number
        {kRemoteControlSlot + 1, kScriptHost, 7001, seconds(0), true}, // the other view's slot
        {0, kScriptHost, 7001, seconds(0), true},                    // the slot no session owns
        {kRemoteControlSlot, kScriptHost, 7001, seconds(57), false}, // still within the minute
        {kRemoteControlSlot, kScriptHost, 7002, seconds(3), true},   // a minute on, free again
        {kRemoteControlSlot, kScriptHost, 7002, seconds(0), false},
        {kRemoteControlSlot, kOtherHost, 0, seconds(0), false},
        {kRemoteControlSlot, kOtherHost, -3, seconds(0), false},
    };
    ClockedRecord clocked;
    for (std::size_t i = 0; i < presses.size(); ++i) {
        const Press& p = presses[i];
        clocked.advance(p.after);
        EXPECT_EQ(clocked.record.isCopy(p.slot, p.address, p.number), !p.taken && p.number > 0) << "press " << i;
        EXPECT_EQ(clocked.record.take(p.slot, p.address, p.number), p.taken) << "press " << i;
    }
}

// The addresses a shared slot keeps are bounded: the one that pressed longest
// ago goes first, and one that pressed lately keeps its record.
TEST(PressRecord, SharedSlotsKeepTheAddressesThatPressedLast)
{
    PressRecord record;
    ASSERT_TRUE(record.take(kRemoteControlSlot, kScriptHost, 7));
    for (uint32_t a = 1; a < PressRecord::kKeptAddresses; ++a) ASSERT_TRUE(record.take(kRemoteControlSlot, a, 7));
    EXPECT_FALSE(record.take(kRemoteControlSlot, kScriptHost, 7)) << "kept while there is room";
    ASSERT_TRUE(record.take(kRemoteControlSlot, kScriptHost, 8)); // it pressed last now
    ASSERT_TRUE(record.take(kRemoteControlSlot, kOtherHost, 7));  // takes the place of address 1
    EXPECT_FALSE(record.take(kRemoteControlSlot, kScriptHost, 8));
    EXPECT_TRUE(record.take(kRemoteControlSlot, 1, 7)) << "the address that pressed longest ago went";
}

TEST(PressRecord, ANewSessionsSlotsStartWithNoPressAndOtherSlotsAreApart)
{
    PressRecord record;
    ASSERT_TRUE(record.take(kSessionSlot, kScriptHost, 1));
    EXPECT_TRUE(record.take(kSessionSlot + 1, kScriptHost, 1)) << "the session's other slot";
    EXPECT_TRUE(record.take(kSessionSlot + 2, kScriptHost, 1)) << "another session's slot";
    record.clear(kSessionSlot);
    EXPECT_TRUE(record.take(kSessionSlot, kScriptHost, 1));
    EXPECT_FALSE(record.take(kSessionSlot + 1, kScriptHost, 1));
    for (const int outside : {-1, PressRecord::kSlots}) EXPECT_FALSE(record.take(outside, kScriptHost, 9)) << outside;
}

} // namespace
