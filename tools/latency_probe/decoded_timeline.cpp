/*
 * Rebuilds a continuous left channel from received datagrams and records where each data packet's
 * samples lie and when the packet arrived. The datagrams are used twice: once reassembled into
 * ordered packets for decoding, and once in their received form to look up arrival times. The two
 * are joined by the 32-bit sample counter. blockAt later maps a sample index back to its block,
 * relying on the blocks being appended in ascending position.
 */
#include "tools/latency_probe/decoded_timeline.h"

#include "tools/test_decoder/stream_decoder.h"
#include "tools/test_decoder/stream_order.h"
#include "tools/test_receiver/stream_reassembler.h"

#include <algorithm>
#include <chrono>
#include <map>

namespace latency_probe {

namespace {

constexpr uint32_t kCounterRate = 192000;

int64_t nanoseconds(std::chrono::steady_clock::time_point t)
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
}

// First arrival of each data packet that came in as itself, by sample counter.
std::map<uint32_t, int64_t> arrivalsByCounter(const std::vector<test_receiver::Datagram>& datagrams,
                                              const std::optional<test_receiver::StreamKey>& key)
{
    std::map<uint32_t, int64_t> arrivals;
    for (const auto& datagram : datagrams) {
        // With a key, a datagram that does not pass unprotect is skipped; without one, its bytes
        // are taken as the packet.
        const auto packet = key ? test_receiver::unprotect(datagram.bytes, *key) : std::optional(datagram.bytes);
        if (!packet) continue;
        if (const auto position = test_receiver::parseDataPacket(*packet))
            arrivals.emplace(position->sampleCounter, nanoseconds(datagram.arrival));
    }
    return arrivals;
}

} // namespace

const TimedBlock* DecodedTimeline::blockAt(std::size_t index) const
{
    // Finds the first block that begins after the index, so the one before it is the sole
    // candidate. With blocks at 0 and 150 of 100 samples each, index 120 leads to the first block,
    // which ends at 100, and the answer is nothing.
    const auto after = std::upper_bound(blocks.begin(), blocks.end(), index,
                                        [](std::size_t i, const TimedBlock& b) { return i < b.begin; });
    if (after == blocks.begin()) return nullptr;
    const TimedBlock& block = *(after - 1);
    return index < block.begin + block.n ? &block : nullptr;
}

DecodedTimeline decodeTimeline(const std::vector<test_receiver::Datagram>& datagrams,
                               const std::optional<test_receiver::StreamKey>& key, uint32_t codingRate)
{
    std::vector<std::vector<uint8_t>> bytes;
    bytes.reserve(datagrams.size());
    for (const auto& datagram : datagrams) bytes.push_back(datagram.bytes);
    const test_decoder::ReceivedStream stream = test_decoder::reassembleStream(bytes, key);
    const std::map<uint32_t, int64_t> arrivals = arrivalsByCounter(datagrams, key);

    DecodedTimeline timeline;
    timeline.rebuilt = stream.rebuilt;
    test_decoder::StreamDecoder decoder(codingRate);
    std::optional<uint32_t> lastCounter;
    uint64_t counter = 0;
    for (const auto& packet : stream.packets) {
        const test_decoder::DecodedBlock block = decoder.decode(packet);
        if (!block.header) continue;
        const uint32_t c = block.header->sampleCounter;
        // Unsigned 32-bit subtraction carries the count over a wrap: from 0xFFFFFFF0 to 0x10 it
        // adds 32. This needs packets in stream order, as a step backwards would add almost 2^32.
        counter = lastCounter ? counter + static_cast<uint32_t>(c - *lastCounter) : c;
        lastCounter = c;
        // Converts lost samples from the counter rate to the coding rate, in 64 bits so that the
        // product does not overflow: 1920 lost samples at 48000 become 480.
        const auto gap = static_cast<std::size_t>(uint64_t{block.lostSamples} * codingRate / kCounterRate);
        timeline.left.insert(timeline.left.end(), gap, 0.0);
        const auto arrival = arrivals.find(c);
        // The start index is taken after the gap's silence went in and before the block's own
        // samples do.
        TimedBlock timed{timeline.left.size(), block.n, counter, std::nullopt};
        if (arrival != arrivals.end()) timed.arrivalNs = arrival->second;
        if (block.status == test_decoder::BlockStatus::Decoded) {
            timeline.left.insert(timeline.left.end(), block.audio.left.begin(), block.audio.left.end());
        } else {
            // A block that could not be decoded still takes up its length, which keeps later
            // blocks at their right positions.
            timeline.left.insert(timeline.left.end(), block.n, 0.0);
            ++timeline.undecoded;
        }
        timeline.blocks.push_back(timed);
    }
    return timeline;
}

} // namespace latency_probe
