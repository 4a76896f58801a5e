#include "web/server/frame_slots.h"
#include "web/server/server_limits.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

using server_limits::kFrameConnections;
using server_limits::kFrameSlotIdleTime;

namespace {

constexpr int64_t kSecondNs = 1'000'000'000;
// The documented minute, not whatever the constant says.
constexpr int64_t kMinuteNs = 60 * kSecondNs;

// Frame slots on a clock the test moves, which remember the connections
// they ended to make room.
class SlotsOnATestClock {
public:
    SlotsOnATestClock()
        : slots([this](int worker) { ended.push_back(worker); }, [this] { return now; })
    {
    }

    // Each address in turn takes a slot with the next worker; they all ask
    // for something now.
    void fill(const std::vector<uint32_t>& addresses)
    {
        for (uint32_t address : addresses) ASSERT_TRUE(slots.claim(nextWorker++, address)) << address;
    }

    int64_t now = 1000 * kSecondNs;
    std::vector<int> ended;
    FrameSlots slots;
    int nextWorker = 0;
};

std::vector<uint32_t> oneEach(int addresses)
{
    std::vector<uint32_t> list;
    for (int a = 1; a <= addresses; ++a) list.push_back(static_cast<uint32_t>(a));
    return list;
}

} // namespace

static_assert(kFrameSlotIdleTime == std::chrono::minutes(1));

// Thirteen addresses each hold a slot, which nobody holds more than is fair:
// a fourteenth gets none while each has asked for something within the
// minute, and then takes the slot of the connection that has asked for
// nothing the longest, whatever address it is from, and only one.
TEST(FrameSlots, AConnectionThatAskedForNothingForAMinuteGivesWayToAnyAddress)
{
    SlotsOnATestClock t;
    t.fill(oneEach(kFrameConnections));
    t.now += 10 * kSecondNs;
    t.slots.noteRequest(0);
    t.now += kMinuteNs - 10 * kSecondNs - 1;
    EXPECT_FALSE(t.slots.hasRoom(100));
    EXPECT_FALSE(t.slots.claim(t.nextWorker, 100));
    EXPECT_TRUE(t.ended.empty());
    t.now += 1;
    EXPECT_TRUE(t.slots.hasRoom(100));
    ASSERT_TRUE(t.slots.claim(t.nextWorker++, 100));
    // The first asked ten seconds after the rest: of those, the one in the
    // lowest worker gives way.
    EXPECT_EQ(t.ended, std::vector<int>{1});
    // The newcomer just took its slot; the ended one counts as free until its
    // worker gives it back, and so another idle one makes room for the next.
    ASSERT_TRUE(t.slots.claim(t.nextWorker++, 101));
    EXPECT_EQ(t.ended, (std::vector<int>{1, 2}));
    t.slots.release(1);
    t.slots.release(2);
    // A hidden tab shown again from an address that lost its slot takes one.
    ASSERT_TRUE(t.slots.claim(1, 2));
    EXPECT_EQ(t.ended, (std::vector<int>{1, 2, 3}));
}

// The idle rule never lifts the limit of one address: an address holding
// its six is refused even when every other slot is idle.
TEST(FrameSlots, AnIdleSlotNeverTakesAnAddressPastItsOwnLimit)
{
    SlotsOnATestClock t;
    t.fill({1, 1, 1, 1, 1, 1, 2, 3, 4, 5, 6, 7, 8});
    t.now += 2 * kMinuteNs;
    EXPECT_FALSE(t.slots.hasRoom(1));
    EXPECT_FALSE(t.slots.claim(t.nextWorker, 1));
    EXPECT_TRUE(t.ended.empty());
    EXPECT_TRUE(t.slots.claim(t.nextWorker, 2));
    EXPECT_EQ(t.ended, std::vector<int>{0});
}

// With every slot held and asked through within the minute, only an address
// under its share (thirteen over the addresses holding some, rounded down)
// makes the address holding the most give way, and only when that holds at
// least two more; an address at or over its share is refused.
TEST(FrameSlots, OnlyAnAddressUnderItsShareMakesAnotherGiveWay)
{
    struct Case {
        std::vector<uint32_t> held;
        uint32_t asking;
        std::optional<int> givesWay;
    };
    const std::vector<uint32_t> sixFourThree{1, 1, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3};
    const Case cases[] = {
        // Shares of four among three: the one holding three is under it, the
        // one holding four at it.
        {sixFourThree, 3, 0},
        {sixFourThree, 2, std::nullopt},
        // A newcomer makes four holders: shares of three.
        {sixFourThree, 9, 0},
        // Six, five and two: the one holding five is over its share of four.
        {{1, 1, 1, 1, 1, 1, 2, 2, 2, 2, 2, 3, 3}, 2, std::nullopt},
    };
    for (const Case& c : cases) {
        SlotsOnATestClock t;
        t.fill(c.held);
        t.now += kMinuteNs / 2;
        // The first of the address holding the most asked last: its second
        // has asked for nothing the longest.
        t.slots.noteRequest(0);
        EXPECT_EQ(t.slots.hasRoom(c.asking), c.givesWay.has_value()) << c.asking;
        EXPECT_EQ(t.slots.claim(t.nextWorker, c.asking), c.givesWay.has_value()) << c.asking;
        EXPECT_EQ(t.ended, c.givesWay ? std::vector<int>{*c.givesWay + 1} : std::vector<int>{}) << c.asking;
    }
}

// With every slot held and nobody under its share, a connection that has
// asked for nothing for a minute makes room: one of an address holding more
// than its share before a hidden tab of an address within it, however much
// longer that has been silent.
TEST(FrameSlots, AnAddressOverItsShareGivesUpItsIdleConnectionFirst)
{
    struct Held {
        uint32_t address;
        int count;
        int64_t silentNs;
    };
    struct Case {
        const char* what;
        std::vector<Held> held; // in the order of the workers
        uint32_t asking;
        int givesWay;
    };
    const int64_t longer = 3 * kMinuteNs;
    const int64_t idle = 2 * kMinuteNs;
    const int64_t inUse = 10 * kSecondNs;
    const Case cases[] = {
        // Shares of four among three.
        {"an asker at its share", {{2, 3, longer}, {1, 6, idle}, {3, 4, idle}}, 3, 3},
        {"an asker over its share, its own", {{2, 4, longer}, {3, 4, longer}, {1, 5, idle}}, 1, 8},
        {"none of the one over its share idle", {{2, 3, longer}, {1, 6, inUse}, {3, 4, idle}}, 3, 0},
    };
    for (const Case& c : cases) {
        SlotsOnATestClock t;
        const int64_t start = t.now;
        for (const Held& h : c.held) {
            t.now = start - h.silentNs;
            t.fill(std::vector<uint32_t>(static_cast<std::size_t>(h.count), h.address));
        }
        t.now = start;
        EXPECT_TRUE(t.slots.claim(t.nextWorker, c.asking)) << c.what;
        EXPECT_EQ(t.ended, std::vector<int>{c.givesWay}) << c.what;
    }
}
