#include "tests/transport/framer_fixture.h"
#include "tools/test_receiver/stream_reassembler.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>

namespace {

using test_receiver::GroupOutcome;

// The packets of one group as sent: the indices of its data and redundancy
// packets in the sent sequence.
struct SentGroup {
    std::vector<std::size_t> data;
    std::vector<std::size_t> redundancy;
};

std::vector<SentGroup> groupsOf(const std::vector<FramerFixture::Packet>& packets, int k)
{
    std::vector<SentGroup> groups(1);
    for (std::size_t i = 0; i < packets.size(); ++i) {
        SentGroup& current = groups.back();
        if (packets[i].priority == TRP::Priority::Low) {
            current.redundancy.push_back(i);
            continue;
        }
        if (!current.redundancy.empty() || static_cast<int>(current.data.size()) == k) groups.emplace_back();
        groups.back().data.push_back(i);
    }
    return groups;
}

// Feeds the packets that survive the loss pattern to an independent receiver
// and checks every group: with at most m losses its data packets come back byte
// for byte; with more, the lost ones are never made up. Returns the number of
// packets rebuilt and of groups that could not be.
std::pair<std::size_t, std::size_t> checkRecovery(const FramerFixture& sent, int k, int m, const std::function<bool(std::size_t)>& lost)
{
    test_receiver::StreamReassembler receiver;
    for (std::size_t i = 0; i < sent.packets.size(); ++i)
        if (!lost(i)) receiver.add(sent.packets[i].bytes);
    receiver.finish();

    for (const auto& report : receiver.reports()) EXPECT_NE(report.outcome, GroupOutcome::Inconsistent);
    std::size_t rebuiltExpected = 0;
    for (const SentGroup& group : groupsOf(sent.packets, k)) {
        if (group.redundancy.empty()) continue; // the trailing, unfinished group
        int losses = 0;
        for (std::size_t i : group.data) losses += lost(i);
        for (std::size_t i : group.redundancy) losses += lost(i);
        for (std::size_t i : group.data) {
            const auto& packet = sent.packets[i];
            const auto found = receiver.dataPackets().find(static_cast<uint32_t>(packet.sampleCounter));
            if (!lost(i) || losses <= m) {
                EXPECT_NE(found, receiver.dataPackets().end()) << "packet " << i << ", group losses " << losses;
                if (found == receiver.dataPackets().end()) continue;
                EXPECT_EQ(found->second, packet.bytes) << "packet " << i;
                rebuiltExpected += lost(i);
            } else {
                EXPECT_EQ(found, receiver.dataPackets().end()) << "packet " << i << " made up from too few";
            }
        }
    }
    EXPECT_EQ(receiver.rebuiltCounters().size(), rebuiltExpected);
    const auto unrecoverable = std::count_if(receiver.reports().begin(), receiver.reports().end(),
                                             [](const auto& r) { return r.outcome == GroupOutcome::Unrecoverable; });
    return {rebuiltExpected, static_cast<std::size_t>(unrecoverable)};
}

struct LossCase {
    int k, m;
    int groups;
};

class RedundancyRecovery : public ::testing::TestWithParam<LossCase> {};

} // namespace

TEST_P(RedundancyRecovery, RandomAndBurstLosses)
{
    const auto [k, m, groups] = GetParam();
    FramerFixture sent(k, m);
    // Lengths from 20 to 1300 bytes, so that groups pad with one and two length bytes.
    for (int i = 0; i < k * groups; ++i) sent.write(10 + static_cast<uint32_t>(sent.random() % 1290));

    std::mt19937 random(static_cast<uint32_t>(k * 977 + m));
    std::size_t rebuilt = 0;
    for (const double rate : {0.02, 0.08, 0.2}) {
        std::vector<bool> drop(sent.packets.size());
        for (std::size_t i = 0; i < drop.size(); ++i) drop[i] = std::uniform_real_distribution<>(0, 1)(random) < rate;
        SCOPED_TRACE(testing::Message() << "random loss " << rate);
        rebuilt += checkRecovery(sent, k, m, [&](std::size_t i) { return drop[i]; }).first;
    }
    for (const int burst : {m, m + 1, 2 * m + 3}) {
        SCOPED_TRACE(testing::Message() << "bursts of " << burst);
        const std::size_t period = static_cast<std::size_t>(k + m) * 2 + 4;
        // A copy: clang 14 cannot capture a structured binding.
        const std::size_t phase = static_cast<std::size_t>(k / 2);
        const auto [burstRebuilt, unrecoverable] =
            checkRecovery(sent, k, m, [&](std::size_t i) { return (i + phase) % period < static_cast<std::size_t>(burst); });
        rebuilt += burstRebuilt;
        // A lost one-packet group leaves nothing behind to report it by.
        if (burst > 2 * m && k > 1) {
            EXPECT_GT(unrecoverable, 0u) << "bursts longer than m must defeat some groups";
        }
    }
    EXPECT_GT(rebuilt, 0u);
}

INSTANTIATE_TEST_SUITE_P(Groups, RedundancyRecovery,
                         ::testing::Values(LossCase{64, 4, 6}, LossCase{8, 2, 20}, LossCase{10, 5, 12},
                                           LossCase{16, 7, 10}, LossCase{1, 3, 40}, LossCase{6, 1, 30},
                                           LossCase{20, 20, 4}),
                         [](const auto& info) { return fmt::format("k{}m{}", info.param.k, info.param.m); });
