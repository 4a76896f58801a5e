#pragma once

#include "tools/test_receiver/packet_unprotect.h"
#include "tools/test_receiver/udp_receiver.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace latency_probe {

// One data packet's place on the decoded time line: its samples start at
// index begin of the left channel; counter is its sample counter unwrapped to
// 64 bits; arrival is when the datagram arrived (nothing for a packet rebuilt
// from redundancy, whose arrival time says nothing about the encoder).
struct TimedBlock {
    std::size_t begin = 0;
    uint32_t n = 0;
    uint64_t counter = 0;
    std::optional<int64_t> arrivalNs;
};

// The decoded left channel of a received stream at the coding rate (silence
// where blocks were lost or undecodable) with the arrival time of each block.
struct DecodedTimeline {
    std::vector<double> left;
    std::vector<TimedBlock> blocks;
    std::size_t rebuilt = 0;
    std::size_t undecoded = 0;

    // The block that holds a sample index; nothing in a gap or past the end.
    const TimedBlock* blockAt(std::size_t index) const;
};

DecodedTimeline decodeTimeline(const std::vector<test_receiver::Datagram>& datagrams,
                               const std::optional<test_receiver::StreamKey>& key, uint32_t codingRate);

} // namespace latency_probe
