#pragma once

#include "logging/repeat_limiter.h"
#include "platform/aligned_new.h"
#include "platform/non_copyable.h"
#include "transport/fec/cauchy_encoder.h"
#include "transport/packet_sink.h"

#include <cstdint>

class TarvocomInstanceConfig;

// Gathers k consecutive data packets and, when the group is complete, sends m
// redundancy packets whose payloads are the recovery blocks of the erasure code
// over the padded data packets. Runs on the block thread only.
class RedundancyGroup : NonCopyable, public AlignedNew {
public:
    static constexpr int kSlots = 256;
    static constexpr int kBlockBytes = 4096;
    static constexpr int kHeaderBytes = 11;

    RedundancyGroup(TarvocomInstanceConfig* config, PacketSink sink);

    // Stores one data packet; closes the group when it holds k packets.
    void store(const uint8_t* packet, uint32_t length, uint64_t sampleCounter, uint32_t sampleCount);

private:
    struct PacketSlot {
        uint32_t length;
        uint8_t data[kBlockBytes];
    };

    void sendRedundancy(uint32_t sampleCount);
    void padSlot(PacketSlot& slot, uint32_t blockSize);
    void reset();

    TarvocomInstanceConfig* config_;
    PacketSlot slots_[kSlots] = {};
    const uint8_t* dataBlocks_[kSlots] = {};
    uint8_t recoveryBlocks_[kSlots * kBlockBytes] = {};
    uint8_t packetBuffer_[kBlockBytes] = {};
    uint32_t maxLength_ = 0;
    int32_t count_ = 0;
    uint64_t startCounter_ = 0;
    int32_t k_ = 0;
    int32_t m_ = 0;
    PacketSink sink_;
    FecWorkspace workspace_;
    RepeatLimiter failureThrottle_{RepeatLimiter::kMinuteNs, 1};
    RepeatLimiter tooLargeThrottle_{RepeatLimiter::kMinuteNs, 1};
};

// Writes the 11-byte header of redundancy packet j of a group.
void writeRedundancyHeader(uint8_t* out, int32_t streamFormat, uint32_t firstCounter, uint32_t sampleCount,
                           int j, int k, int m);
