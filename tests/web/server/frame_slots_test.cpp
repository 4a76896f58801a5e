#include "web/server/frame_slots.h"
#include "web/server/server_limits.h"

#include "tests/web/give_way_check.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <random>
#include <string>
#include <tuple>
#include <utility>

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
// makes the address holding the most give way, and only when that holds more
// than its share; an address at or over its share is refused.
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

namespace {

// The units the checks of give_way_check.h see: each held slot that counts,
// in the order of the workers.
struct Model {
    struct Slot {
        bool counts = false;
        uint32_t address = 0;
        int64_t lastRequestNs = 0;
    };
    std::vector<Slot> slots = std::vector<Slot>(server_limits::kWorkers);

    // The units that count, and the index among them of each worker's.
    std::pair<std::vector<give_way_check::Unit>, std::vector<int>> units(int64_t now) const
    {
        std::vector<give_way_check::Unit> units;
        std::vector<int> unitOf(slots.size(), -1);
        for (std::size_t w = 0; w < slots.size(); ++w) {
            if (!slots[w].counts) continue;
            const int64_t silent = now - slots[w].lastRequestNs;
            unitOf[w] = static_cast<int>(units.size());
            units.push_back({slots[w].address, silent >= kMinuteNs, false, silent});
        }
        return {units, unitOf};
    }
};

// Claims a slot for worker from address and checks the take when every slot
// counted: what is wrong with it (empty when nothing) and the class of the
// connection ended.
std::pair<std::string, give_way_check::VictimClass> claimAndCheck(SlotsOnATestClock& t, Model& model, int worker,
                                                                  uint32_t address)
{
    const auto [units, unitOf] = model.units(t.now);
    const std::size_t endedBefore = t.ended.size();
    const bool claimed = t.slots.claim(worker, address);
    const int ended = t.ended.size() > endedBefore ? t.ended.back() : -1;
    if (ended >= 0) model.slots[static_cast<std::size_t>(ended)].counts = false;
    if (claimed) model.slots[static_cast<std::size_t>(worker)] = {true, address, t.now};
    const auto fromAddress = std::ranges::count_if(units, [address](const give_way_check::Unit& u) { return u.address == address; });
    if (std::cmp_less(units.size(), kFrameConnections) || fromAddress >= server_limits::kFrameConnectionsPerAddress) {
        if (ended >= 0) return {"a connection ended while there was room, or for an address at its limit", {}};
        return {claimed == (fromAddress < server_limits::kFrameConnectionsPerAddress) ? "" : "refused with room", {}};
    }
    if (claimed != (ended >= 0)) return {"claimed without ending one, or ended one and refused", {}};
    const give_way_check::Take take(units, address, kFrameConnections);
    return take.check(ended < 0 ? -1 : unitOf[static_cast<std::size_t>(ended)], [&take, address](const give_way_check::Unit& u) {
        return u.quiet && (u.address == address || take.over(u.address));
    });
}

} // namespace

// Thirteen computers each hold one connection, all hidden, the seventh's
// silent longest: a fourteenth takes that one, whatever the addresses'
// numbers (a share is never less than one, so the fourteenth is under it and
// nobody is over it).
TEST(FrameSlots, ThirteenIdleComputersGiveUpTheConnectionSilentLongest)
{
    for (const bool reversed : {false, true}) {
        SlotsOnATestClock t;
        const int64_t start = t.now;
        for (uint32_t a = 1; a <= kFrameConnections; ++a) {
            t.now = start - (a == 7 ? 5 * kMinuteNs : 2 * kMinuteNs + a * kSecondNs);
            t.fill({reversed ? 100 - a : a});
        }
        t.now = start;
        EXPECT_TRUE(t.slots.hasRoom(1000)) << reversed;
        ASSERT_TRUE(t.slots.claim(t.nextWorker, 1000)) << reversed;
        EXPECT_EQ(t.ended, std::vector<int>{6}) << reversed;
    }
}

// With every slot held, who gives way (or nobody), by the addresses' holdings
// and how long each connection has asked for nothing; each take keeps the
// properties of give_way_check.h, and renumbering the addresses (their order
// reversed) changes nothing.
TEST(FrameSlots, WhoGivesWayWhenEverySlotIsHeld)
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
        std::optional<int> givesWay;
    };
    const int64_t longer = 3 * kMinuteNs;
    const int64_t idle = 2 * kMinuteNs;
    const int64_t inUse = 10 * kSecondNs;
    // The connections held, then one in use of each of n other computers.
    const auto withComputersInUse = [inUse](std::vector<Held> held, uint32_t n) {
        for (uint32_t c = 0; c < n; ++c) held.push_back({0x100 + c, 1, inUse});
        return held;
    };
    const Case cases[] = {
        // Shares of four among three. An asker at or over its share takes an
        // idle connection of an address over its share, or its own; never
        // one of an address within its share, however long silent.
        {"an asker at its share", {{2, 3, longer}, {1, 6, idle}, {3, 4, idle}}, 3, 3},
        {"an asker over its share, its own", {{2, 4, longer}, {3, 4, longer}, {1, 5, idle}}, 1, 8},
        {"none of the one over its share idle: its own", {{2, 3, longer}, {1, 6, inUse}, {3, 4, idle}}, 3, 9},
        {"none of the one over its share idle, nor its own", {{2, 3, longer}, {1, 6, inUse}, {3, 4, inUse}}, 3, std::nullopt},
        // An asker under its share: the idle connections of every address
        // over its share, then those of the addresses within it holding more
        // than one (its own included), go before those in use of the address
        // holding the most; a computer's only hidden tab does not.
        {"idle over a share before in use of the most", {{5, 6, inUse}, {4, 5, idle}, {3, 2, inUse}}, 3, 6},
        {"idle within a share before in use of the most", {{5, 6, inUse}, {4, 5, inUse}, {2, 2, idle}}, 3, 11},
        {"its own idle before in use of the most", {{5, 6, inUse}, {4, 5, inUse}, {3, 2, idle}}, 3, 11},
        {"in use of the most before a computer's only hidden tab", {{5, 6, inUse}, {4, 5, inUse}, {2, 1, idle}, {3, 1, inUse}},
         3, 0},
        // Two addresses hold the most: the one silent longest gives way,
        // whatever their numbers.
        {"a tie for the most, the higher address silent longer", {{1, 5, inUse}, {2, 5, 2 * inUse}, {3, 3, inUse}}, 3, 5},
        {"a tie for the most, the lower address silent longer", {{1, 5, 2 * inUse}, {2, 5, inUse}, {3, 3, inUse}}, 3, 0},
        // Nobody over its share (a share of one among fourteen): an idle one
        // of any address, silent longest first; none in use.
        {"nobody over, the idle one silent longest", withComputersInUse({{1, 1, idle}, {2, 1, longer}}, 11), 99, 1},
        {"nobody over, none idle", withComputersInUse({}, 13), 99, std::nullopt},
    };
    const auto run = [](const Case& c, uint32_t (*number)(uint32_t)) {
        SlotsOnATestClock t;
        Model model;
        const int64_t start = t.now;
        for (const Held& h : c.held) {
            t.now = start - h.silentNs;
            for (int i = 0; i < h.count; ++i) claimAndCheck(t, model, t.nextWorker++, number(h.address));
        }
        t.now = start;
        const auto checked = claimAndCheck(t, model, t.nextWorker, number(c.asking));
        return std::tuple{t.ended, checked.first, checked.second};
    };
    for (const Case& c : cases) {
        const auto [ended, broken, victimClass] = run(c, [](uint32_t address) { return address; });
        EXPECT_EQ(ended, c.givesWay ? std::vector<int>{*c.givesWay} : std::vector<int>{}) << c.what;
        EXPECT_EQ(broken, "") << c.what;
        const auto [endedRenumbered, brokenRenumbered, classRenumbered] = run(c, [](uint32_t address) { return ~address; });
        EXPECT_EQ(endedRenumbered, ended) << c.what << ", the addresses' order reversed";
        EXPECT_EQ(classRenumbered, victimClass) << c.what << ", the addresses' order reversed";
    }
}

namespace {

// A random walk's setting: how many addresses claim, and the longest step
// of the clock.
struct Regime {
    int addresses;
    int longestStepSeconds;
};

// More claims than releases keep every slot held most of the time: the
// takes that make a connection give way.
enum class Step { Claim, Request, Release, Wait };
constexpr std::array kStepKinds{Step::Claim,   Step::Claim,   Step::Claim, Step::Claim, Step::Request,
                                Step::Request, Step::Release, Step::Wait,  Step::Wait};

// Claims, requests, releases and the clock's steps in random order, each
// claim checked (claimAndCheck), and fed to a twin table with the addresses
// renumbered, which must take a connection of the same class. Lower
// addresses claim more often, so that some hold more than their share.
void walkAndCheck(const Regime& regime, unsigned seed)
{
    std::mt19937 random(seed);
    SlotsOnATestClock t;
    SlotsOnATestClock twin;
    Model model;
    Model twinModel;
    const auto pick = [&random](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    for (int step = 0; step < 3000; ++step) {
        const int worker = pick(server_limits::kWorkers);
        const auto w = static_cast<std::size_t>(worker);
        switch (kStepKinds[static_cast<std::size_t>(pick(static_cast<int>(kStepKinds.size())))]) {
        case Step::Claim: {
            if (model.slots[w].counts || std::ranges::count(t.ended, worker) > 0) break;
            const int first = pick(regime.addresses);
            const auto address = static_cast<uint32_t>(pick(2) == 0 ? first : std::min(first, pick(regime.addresses)));
            const auto checked = claimAndCheck(t, model, worker, address);
            ASSERT_EQ(checked.first, "") << "step " << step;
            ASSERT_EQ(claimAndCheck(twin, twinModel, worker, static_cast<uint32_t>(regime.addresses) - 1 - address), checked)
                << "step " << step << ", the addresses' order reversed";
            break;
        }
        case Step::Request:
            if (!model.slots[w].counts) break;
            for (auto* side : {&t, &twin}) side->slots.noteRequest(worker);
            model.slots[w].lastRequestNs = twinModel.slots[w].lastRequestNs = t.now;
            break;
        case Step::Release:
            for (auto* side : {&t, &twin}) {
                side->slots.release(worker);
                std::erase(side->ended, worker);
            }
            model.slots[w] = twinModel.slots[w] = {};
            break;
        case Step::Wait:
            t.now = twin.now = t.now + pick(regime.longestStepSeconds) * kSecondNs;
            break;
        }
    }
}

} // namespace

// Every take in random walks keeps the properties of give_way_check.h, and
// renumbering the addresses changes the class of none. Each regime reaches
// other takes: few addresses make shares of more than one (the quiet
// connections of an address within its share that holds more than one
// give way), many make shares of one, and short clock steps keep
// connections in use (those of the address holding the most give way).
TEST(FrameSlots, EveryTakeInAnyOrderKeepsTheSharesProperties)
{
    for (const Regime regime : {Regime{20, 90}, Regime{8, 90}, Regime{6, 75}, Regime{5, 30}, Regime{3, 20}, Regime{5, 3},
                                Regime{8, 6}}) {
        for (const unsigned seed : {1u, 2u, 3u, 4u, 5u, 6u, 7u, 8u}) {
            SCOPED_TRACE(std::to_string(regime.addresses) + " addresses, steps up to " +
                         std::to_string(regime.longestStepSeconds) + " s, seed " + std::to_string(seed));
            walkAndCheck(regime, seed);
            if (HasFatalFailure()) return;
        }
    }
}
