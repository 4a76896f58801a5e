/*
 * Turns received datagrams into one run of data packets in stream order. reassembleStream strips
 * the protection when a key is given, feeds the results to a StreamReassembler, and then uses
 * streamOrder to arrange the received and rebuilt packets by a counter that may have wrapped.
 */
#include "tools/test_decoder/stream_order.h"

#include <algorithm>
#include <utility>

namespace test_decoder {

std::vector<uint32_t> streamOrder(std::vector<uint32_t> counters)
{
    std::sort(counters.begin(), counters.end());
    if (counters.size() < 2) return counters;
    std::size_t start = 0;
    // Unsigned subtraction gives the distance modulo 2^32. For 10 and 4294967290 it is 16 across
    // the wrap against 4294967280 between them, so start becomes 1 and the order is 4294967290,
    // 10.
    uint32_t widest = counters.front() - counters.back(); // the gap across the wrap
    for (std::size_t i = 1; i < counters.size(); ++i) {
        if (counters[i] - counters[i - 1] > widest) {
            widest = counters[i] - counters[i - 1];
            start = i;
        }
    }
    std::rotate(counters.begin(), counters.begin() + static_cast<std::ptrdiff_t>(start), counters.end());
    return counters;
}

ReceivedStream reassembleStream(const std::vector<std::vector<uint8_t>>& datagrams,
                                const std::optional<test_receiver::StreamKey>& key,
                                test_receiver::StreamReassembler::MessageSink messages)
{
    ReceivedStream stream;
    test_receiver::StreamReassembler reassembler(std::move(messages));
    for (const auto& datagram : datagrams) {
        ++stream.datagrams;
        const auto packet = key ? test_receiver::unprotect(datagram, *key) : std::optional(datagram);
        if (packet)
            reassembler.add(*packet);
        else
            ++stream.rejected;
    }
    // The group still open is decided here, so the packets must be read afterwards or its rebuilt
    // ones would be missing.
    reassembler.finish();
    stream.groups = reassembler.reports();
    stream.rebuilt = reassembler.rebuiltCounters().size();
    std::vector<uint32_t> counters;
    for (const auto& [counter, packet] : reassembler.dataPackets()) counters.push_back(counter);
    for (uint32_t counter : streamOrder(counters)) stream.packets.push_back(reassembler.dataPackets().at(counter));
    return stream;
}

} // namespace test_decoder
