// The decoder's whole receiving path against the real sender on loopback:
// framing, redundancy, send queue, AES protection and UDP; the datagrams go
// through a capture file, are decrypted, checked, rebuilt where some were
// dropped, and decoded. Every block decodes unless a loss the redundancy could
// not repair came before it since the last keyframe.

#include "config/instance_config.h"
#include "tools/test_decoder/capture_file.h"
#include "tools/test_decoder/stream_decoder.h"
#include "tools/test_decoder/stream_order.h"
#include "tools/test_receiver/udp_receiver.h"
#include "transport/trp_sender.h"
#include "tests/scratch_folder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

namespace {

using namespace std::chrono_literals;
using test_decoder::BlockStatus;
using Bytes = std::vector<uint8_t>;

// The sender's configuration and parseKey both take this text, so the two ends work with the same
// 16 bytes, written as 32 hex digits.
constexpr const char* kKey = "00112233445566778899aabbccddeeff";
constexpr int kBlocks = 96;
// With 96 blocks, keyframes fall on blocks 0, 12, 24 and so on up to 84, which gives the decoder
// several places to resume.
constexpr int kKeyframeEvery = 12;

// A keyframe payload is 54 bytes: 5 leading bytes with bit rate 0x0140 = 320, two channels of 18
// bytes, and the 13 bytes that other blocks consist of.
Bytes blockPayload(bool keyframe)
{
    Bytes payload;
    if (keyframe) {
        payload = {90, 40, 0x01, 0x40, 0x00};
        for (int c = 0; c < 2; ++c) {
            for (int i = 0; i < 16; ++i) payload.push_back(static_cast<uint8_t>(100 + 3 * i));
            payload.push_back(50);
            payload.push_back(70);
        }
    }
    // Pilot phase 0xC000, an RDS section of 12 bits, then the coded array for 816 zero indices.
    const Bytes rest{0xC0, 0x00, 0x0C, 0x12, 0x34, 0xA5, 0x30, 0x00, 0xF0, 0x7F, 0xE7, 0xF3, 0xE3};
    payload.insert(payload.end(), rest.begin(), rest.end());
    return payload;
}

TEST(LoopbackStream, DecodesWhatArrivesAndResumesAtKeyframes)
{
    TarvocomInstanceConfig config;
    config.stream.redundancyDelay = 8;
    config.stream.redundancyOverhead = 2;
    config.stream.pendingKeyText.set(kKey);
    config.stream.protectStream = true;
    // Port 0 lets the system pick a free port; the sender is then pointed at receiver.port().
    test_receiver::UdpReceiver receiver("127.0.0.1", 0);
    ASSERT_TRUE(receiver.ok());
    {
        TRPSender sender(&config);
        sender.queueDestinationAdd("127.0.0.1", std::to_string(receiver.port()), "", true);
        const auto write = [&](int b) {
            const bool keyframe = b % kKeyframeEvery == 0;
            const Bytes payload = blockPayload(keyframe);
            sender.writePacket(payload.data(), 3, static_cast<uint32_t>(payload.size()), 2040, keyframe, false, true,
                               true, false, 0, 0, 0.5f);
        };
        // Until the destination thread has opened its socket nothing arrives.
        const auto end = std::chrono::steady_clock::now() + 20s;
        // Block 0 is a keyframe, so whichever repetition arrives first, the decoder can start from
        // it.
        while (receiver.size() == 0 && std::chrono::steady_clock::now() < end) {
            write(0);
            std::this_thread::sleep_for(10ms);
        }
        const std::size_t start = receiver.size();
        for (int b = 1; b < kBlocks; ++b) {
            write(b);
            std::this_thread::sleep_for(1ms);
        }
        // The 95 blocks grow by 2 redundancy packets per 8 data packets: 95 * 10 / 8 = 118
        // datagrams. The result is not checked here, because the assertion on the received count
        // below decides whether enough came.
        receiver.waitFor(start + (kBlocks - 1) * 10 / 8, 20s);
        std::this_thread::sleep_for(100ms);
    }
    const auto received = receiver.datagrams();
    ASSERT_GE(received.size(), static_cast<std::size_t>(kBlocks) / 2) << "loopback lost too much to test anything";

    const std::string path = scratchPath("loopback_stream.cap");
    {
        test_decoder::CaptureWriter writer(path);
        // Indices 4, 15, 26 and so on are left out, so ten consecutive datagrams lose at most one.
        for (std::size_t i = 0; i < received.size(); ++i)
            if (i % 11 != 4) writer.write(received[i].bytes); // dropped on the way in
        ASSERT_TRUE(writer.close());
    }
    const test_decoder::CaptureContents capture = test_decoder::readCapture(path);
    std::filesystem::remove(path);
    ASSERT_TRUE(capture.error.empty()) << capture.error;
    const test_decoder::ReceivedStream stream = test_decoder::reassembleStream(capture.datagrams, test_receiver::parseKey(kKey));
    EXPECT_EQ(stream.rejected, 0u);
    // Shows that data packets were among the dropped datagrams and came back through the
    // redundancy.
    EXPECT_GT(stream.rebuilt, 0u);

    test_decoder::StreamDecoder decoder;
    // Mirrors the state the decoder should be in. A loss clears it before a keyframe sets it,
    // since a keyframe right after a gap decodes by itself.
    bool synchronised = false;
    std::size_t decoded = 0;
    for (const Bytes& packet : stream.packets) {
        const test_decoder::DecodedBlock block = decoder.decode(packet);
        if (block.lostSamples) synchronised = false;
        if (block.keyframe) synchronised = true;
        EXPECT_EQ(block.status, synchronised ? BlockStatus::Decoded : BlockStatus::WaitingForKeyframe)
            << std::hex << block.header->sampleCounter << " " << block.message;
        decoded += block.status == BlockStatus::Decoded;
        EXPECT_EQ(block.pilotPhase, 0xC000);
    }
    // Without this bound the loop would also pass if the decoder waited for a keyframe throughout.
    EXPECT_GE(decoded, stream.packets.size() / 2);
}

} // namespace
