// Payloads framed by the real packet framer with its redundancy groups, some
// packets lost on the way: the receiver rebuilds what the redundancy allows,
// and the decoder reads every header field the framer wrote, decodes the
// blocks and resumes at the next keyframe after a loss it could not repair.

#include "config/instance_config.h"
#include "tools/test_decoder/stream_decoder.h"
#include "tools/test_decoder/stream_order.h"
#include "transport/trp_sender.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

namespace {

using test_decoder::BlockStatus;
using Bytes = std::vector<uint8_t>;

Bytes keyframeBlock()
{
    Bytes bytes{100, 20, 0x01, 0x40, 0x00};
    for (int c = 0; c < 2; ++c) {
        for (int i = 0; i < 16; ++i) bytes.push_back(i < 12 ? static_cast<uint8_t>(140 + i) : 0);
        bytes.push_back(30);
        bytes.push_back(60);
    }
    return bytes;
}

struct FramedRun {
    std::vector<Bytes> packets; // as the framer handed them on, data and redundancy
    std::vector<bool> isData;
};

// Blocks 0, 8 and 16 carry keyframes; groups of 8 data packets with 2 redundancy packets.
FramedRun frame(int blocks)
{
    TarvocomInstanceConfig config;
    config.stream.redundancyDelay = 8;
    config.stream.redundancyOverhead = 2;
    FramedRun run;
    TRPSender sender(&config);
    sender.setSinkOverride([&run](const uint8_t* bytes, uint32_t length, int64_t counter, TRP::Priority) {
        run.packets.emplace_back(bytes, bytes + length);
        run.isData.push_back(counter >= 0);
    });
    const Bytes pilotAndRds{0x40, 0x00, 0x0C, 0x12, 0x34, 0xA5, 0x30};
    const Bytes zeros816{0x00, 0xF0, 0x7F, 0xE7, 0xF3, 0xE3};
    for (int b = 0; b < blocks; ++b) {
        const bool keyframe = b % 8 == 0;
        Bytes payload = keyframe ? keyframeBlock() : Bytes{};
        payload.insert(payload.end(), pilotAndRds.begin(), pilotAndRds.end());
        payload.insert(payload.end(), zeros816.begin(), zeros816.end());
        sender.writePacket(payload.data(), 3, static_cast<uint32_t>(payload.size()), 2040, keyframe, false, true, true,
                           true, 100.5f, 40000 + b, 0.25f);
    }
    return run;
}

TEST(FramedStream, RebuildsWhatTheRedundancyAllowsAndResumesAtTheNextKeyframe)
{
    const FramedRun run = frame(24);
    // Data packets by their place in the stream: lose blocks 3 and 5 (one group,
    // rebuilt) and blocks 9, 10 and 11 (more than the group's 2 redundancy packets).
    const std::set<int> lostBlocks{3, 5, 9, 10, 11};
    std::vector<Bytes> received;
    int block = 0;
    for (std::size_t i = 0; i < run.packets.size(); ++i) {
        if (run.isData[i] && lostBlocks.count(block++)) continue;
        received.push_back(run.packets[i]);
    }
    const test_decoder::ReceivedStream stream = test_decoder::reassembleStream(received, std::nullopt);
    EXPECT_EQ(stream.rebuilt, 2u);
    ASSERT_EQ(stream.packets.size(), 21u);

    test_decoder::StreamDecoder decoder;
    std::vector<BlockStatus> statuses;
    for (const Bytes& packet : stream.packets) {
        const test_decoder::DecodedBlock b = decoder.decode(packet);
        statuses.push_back(b.status);
        ASSERT_TRUE(b.header);
        EXPECT_EQ(b.header->format, 3);
        EXPECT_TRUE(b.header->soundCard);
        ASSERT_TRUE(b.header->stamp);
        EXPECT_EQ(b.header->stamp->offsetField, 1607u);
        EXPECT_EQ(b.header->peakLevel, 1024u);
        EXPECT_EQ(b.pilotPhase, 0x4000);
        ASSERT_TRUE(b.rds);
        EXPECT_EQ(b.rds->bits.size(), 12u);
    }
    std::vector<BlockStatus> expected(21, BlockStatus::Decoded);
    // Blocks 12 to 15 follow the unrepaired loss and wait for block 16's keyframe.
    for (int i = 9; i <= 12; ++i) expected[i] = BlockStatus::WaitingForKeyframe;
    EXPECT_EQ(statuses, expected);
}

} // namespace
