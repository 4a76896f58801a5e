#include "web/server/queued_bytes_order.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace {

// What each address holds, without the replies reset so far.
std::map<uint32_t, int64_t> heldWithout(const std::vector<QueuedReply>& replies, const std::vector<bool>& reset)
{
    std::map<uint32_t, int64_t> held;
    for (std::size_t i = 0; i < replies.size(); ++i)
        if (!reset[i]) held[replies[i].address] += replies[i].heldBytes;
    return held;
}

// Whether no reply of the addresses that may give way, holding memory and
// not yet reset, is older than the one at place.
bool oldestOf(const std::vector<QueuedReply>& replies, const std::vector<bool>& reset, std::size_t place,
              const auto& mayGiveWay)
{
    for (std::size_t i = 0; i < replies.size(); ++i)
        if (!reset[i] && replies[i].heldBytes > 0 && mayGiveWay(replies[i].address) &&
            replies[i].startedNs < replies[place].startedNs)
            return false;
    return true;
}

// The rules, checked after every reset in the order given: each reset was
// needed (a bound was still exceeded), holds memory, and went from an address
// past its own bound, that address's oldest; once none is past its own
// bound, from an address holding the most, the oldest reply of all that hold
// as much. At the end both bounds hold, or nothing that holds memory is left
// to reset. Returns what broke, empty when nothing did.
std::string brokenRule(const std::vector<QueuedReply>& replies, const std::vector<std::size_t>& order,
                       int64_t perAddress, int64_t total)
{
    std::vector<bool> reset(replies.size(), false);
    for (const std::size_t place : order) {
        if (place >= replies.size() || reset[place]) return "a reply reset twice or out of range";
        const std::map<uint32_t, int64_t> held = heldWithout(replies, reset);
        int64_t sum = 0;
        int64_t most = 0;
        bool anyPast = false;
        for (const auto& [address, bytes] : held) {
            sum += bytes;
            most = std::max(most, bytes);
            anyPast = anyPast || bytes > perAddress;
        }
        const QueuedReply& victim = replies[place];
        if (victim.heldBytes <= 0) return "a reply holding no memory was reset";
        if (anyPast) {
            if (held.at(victim.address) <= perAddress) return "an address within its bound paid for one past it";
            if (!oldestOf(replies, reset, place, [&](uint32_t a) { return a == victim.address; }))
                return "an address past its bound gave up a reply that is not its oldest";
        } else {
            if (sum <= total) return "a reply was reset with both bounds kept";
            if (held.at(victim.address) != most) return "an address holding less than the most paid";
            if (!oldestOf(replies, reset, place, [&](uint32_t a) { return held.at(a) == most; }))
                return "of the addresses holding the most, a younger reply went before an older one";
        }
        reset[place] = true;
    }
    const std::map<uint32_t, int64_t> held = heldWithout(replies, reset);
    const bool memoryLeft = std::ranges::any_of(replies, [&](const QueuedReply& r) {
        return !reset[static_cast<std::size_t>(&r - replies.data())] && r.heldBytes > 0;
    });
    int64_t sum = 0;
    for (const auto& [address, bytes] : held) {
        sum += bytes;
        if (bytes > perAddress && memoryLeft) return "an address is left past its bound";
    }
    if (sum > total && memoryLeft) return "the total is left past its bound";
    return {};
}

} // namespace

// Cases where the order decides: past the total, addresses that tie give way
// by the age of their replies, whatever their numbers.
TEST(QueuedBytesOrder, WhoGivesWay)
{
    struct Case {
        const char* name;
        std::vector<QueuedReply> replies;
        int64_t perAddress;
        int64_t total;
        std::vector<std::size_t> resets;
    };
    const Case cases[] = {
        {"within both bounds nothing goes", {{1, 4, 0}, {2, 4, 1}}, 8, 8, {}},
        {"an address past its own bound gives up its oldest", {{1, 5, 2}, {1, 5, 1}, {2, 5, 0}}, 8, 100, {1}},
        {"a file's reply holds no memory and stays", {{1, 0, 0}, {1, 5, 1}, {1, 5, 2}}, 8, 100, {1}},
        {"past the total the address holding the most pays", {{1, 3, 0}, {2, 5, 1}, {3, 3, 2}}, 8, 10, {1}},
        {"ties: the oldest reply goes, held by the middle number",
         {{5, 4, 3}, {9, 4, 2}, {7, 4, 0}, {2, 1, 1}},
         8,
         12,
         {2}},
        {"ties: the oldest reply goes, held by the highest number",
         {{5, 4, 3}, {9, 4, 0}, {7, 4, 1}, {2, 1, 2}},
         8,
         12,
         {1}},
        {"after a reset the new most pays", {{1, 7, 0}, {2, 3, 1}, {2, 3, 2}, {3, 2, 3}}, 8, 5, {0, 1}},
    };
    for (const Case& c : cases) {
        const std::vector<std::size_t> resets = repliesBeyondQueuedBounds(c.replies, c.perAddress, c.total);
        EXPECT_EQ(resets, c.resets) << c.name;
        EXPECT_EQ(brokenRule(c.replies, resets, c.perAddress, c.total), "") << c.name;
    }
}

// Random replies of few addresses, many of them tying, against small bounds:
// every order keeps the rules after every reset, and the same replies with
// the addresses numbered otherwise lose the same replies.
TEST(QueuedBytesOrder, EveryOrderKeepsTheRulesHoweverTheAddressesAreNumbered)
{
    std::mt19937 random(17);
    for (int run = 0; run < 4000; ++run) {
        const int addresses = 1 + static_cast<int>(random() % 6);
        const int64_t perAddress = 4 + static_cast<int64_t>(random() % 12);
        const int64_t total = 4 + static_cast<int64_t>(random() % 40);
        std::vector<QueuedReply> replies(1 + random() % 12);
        std::vector<int64_t> starts(replies.size());
        for (std::size_t i = 0; i < starts.size(); ++i) starts[i] = static_cast<int64_t>(i);
        std::ranges::shuffle(starts, random);
        for (std::size_t i = 0; i < replies.size(); ++i)
            replies[i] = {static_cast<uint32_t>(random() % addresses), static_cast<int64_t>(random() % 4) * 2,
                          starts[i]};
        const std::vector<std::size_t> resets = repliesBeyondQueuedBounds(replies, perAddress, total);
        ASSERT_EQ(brokenRule(replies, resets, perAddress, total), "") << "run " << run;

        std::vector<uint32_t> renumbering(addresses);
        for (int a = 0; a < addresses; ++a) renumbering[a] = static_cast<uint32_t>(1000 - 7 * a);
        std::ranges::shuffle(renumbering, random);
        std::vector<QueuedReply> twin = replies;
        for (QueuedReply& reply : twin) reply.address = renumbering[reply.address];
        ASSERT_EQ(repliesBeyondQueuedBounds(twin, perAddress, total), resets) << "run " << run;
    }
}
