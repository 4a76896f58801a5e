#include "web/server/press_record.h"

#include <gtest/gtest.h>

#include <cstdint>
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
                // A copy of one of the last presses, whichever page made it.
                const std::size_t back = random() % std::min<std::size_t>(made.size(), 16);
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

// The slots no session owns keep the last press of each address: a script
// run again counts from 1 and is taken; two computers' scripts do not take
// each other's presses for copies; a repeat from the same address is a copy.
TEST(PressRecord, SharedSlotsTellCopiesByAddress)
{
    struct Press {
        uint32_t address;
        int32_t number;
        bool taken;
    };
    const std::vector<Press> presses = {
        {kScriptHost, 1, true},  {kScriptHost, 1, false}, // the same request twice: once
        {kOtherHost, 1, true},                            // another computer's script
        {kScriptHost, 1, false},                          // still the first script's copy
        {kScriptHost, 2, true},  {kScriptHost, 1, true},  // the script run again
        {kOtherHost, 1, false},  {kOtherHost, 0, false},  {kOtherHost, -3, false},
    };
    for (const int slot : {0, kRemoteControlSlot, kRemoteControlSlot + 1}) {
        PressRecord record;
        for (std::size_t i = 0; i < presses.size(); ++i)
            EXPECT_EQ(record.take(slot, presses[i].address, presses[i].number), presses[i].taken)
                << "slot " << slot << " press " << i;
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
