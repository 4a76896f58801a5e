#pragma once

#include "tools/test_receiver/packet_unprotect.h"
#include "tools/test_receiver/stream_reassembler.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace test_decoder {

// The data packets of a received stream, unprotected, with lost ones rebuilt
// where the redundancy allowed, in stream order.
struct ReceivedStream {
    std::vector<std::vector<uint8_t>> packets;
    std::vector<test_receiver::GroupReport> groups;
    std::size_t datagrams = 0;
    std::size_t rejected = 0; // failed the protection check
    std::size_t rebuilt = 0;
};

// Refused redundancy packets are reported to messages (standard error by default).
ReceivedStream reassembleStream(const std::vector<std::vector<uint8_t>>& datagrams,
                                const std::optional<test_receiver::StreamKey>& key,
                                test_receiver::StreamReassembler::MessageSink messages = {});

// Sample counters in stream order: they wrap at 2^32, so the stream starts
// after the widest gap between two counters that were received.
std::vector<uint32_t> streamOrder(std::vector<uint32_t> counters);

} // namespace test_decoder
