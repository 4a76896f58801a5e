/*
 * Sends 50 blocks through the real pipeline, packet writer and sender, and captures the sender's
 * output to check packet count, header bits and bit rate.
 */
#include "pipeline_fixture.h"

#include "codec/pipeline/trp_packet_writer.h"

#include <gtest/gtest.h>

namespace {

TEST(TrpPipeline, BlocksLeaveAsDataPacketsOfTheRealFramer)
{
    TarvocomInstanceConfig config;
    config.stream.streamFormat = 3;
    config.stream.resetInterval = 0.5f;
    TRPSender sender(&config);
    std::vector<std::vector<uint8_t>> packets;
    sender.setSinkOverride([&](const uint8_t* bytes, uint32_t length, int64_t counter, TRP::Priority) {
        // Output with a negative counter is not kept, so packets[i] belongs to block i.
        if (counter >= 0) packets.emplace_back(bytes, bytes + length);
    });
    TrpPacketWriter writer(sender);
    BlockPipeline pipeline(&config, &writer);
    feedBlocks(pipeline, 50);
    ASSERT_EQ(packets.size(), 50u);
    EXPECT_EQ(packets[0][0], 3);
    EXPECT_EQ(packets[0][1] & 0x40, 0x40);
    EXPECT_EQ(packets[1][1] & 0x40, 0);
    // 48 blocks of 10.625 ms make 0.51 s, the first block start past the 0.5 s reset interval.
    EXPECT_EQ(packets[48][1] & 0x40, 0x40);
    size_t total = 0;
    for (const auto& p : packets) total += p.size();
    EXPECT_NEAR(8.0 * total / (50 * 0.010625) / 1000.0, 320.0, 60.0);
}

} // namespace
