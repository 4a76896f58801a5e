#pragma once

#include "logging/repeat_limiter.h"
#include "transport/fec/redundancy_group.h"
#include "transport/packet_sink.h"
#include "transport/sender.h"

#include <cstdint>
#include <memory>

// The packet framer of the stream: turns each block's payload into a data
// packet, queues it with high priority and feeds the redundancy group, whose
// packets follow with low priority. Block thread only.
class TRPSender : public Networking::Sender {
public:
    using PacketSink = ::PacketSink;
    static constexpr uint64_t kCounterModulus = uint64_t{1} << 32;

    explicit TRPSender(TarvocomInstanceConfig* config);
    ~TRPSender() override;

    // Frames one block; returns the packet's total length (also when it is too
    // large to be sent, so that the bit-rate control sees it).
    uint32_t writePacket(const uint8_t* payload, int32_t streamFormat, uint32_t payloadLength, uint32_t sampleCount,
                         bool keyframe, bool differenceCoding, bool quadratureSilent, bool soundcardSource,
                         bool stampValid, float stampOffset, int32_t stampCode, float peak);

    // Where the redundancy group's packets go: the override when installed,
    // else the send queue.
    void send(const uint8_t* packet, uint32_t length, int64_t sampleCounter, TRP::Priority priority);

    // Takes every packet of this framer in place of the send queue.
    void setSinkOverride(PacketSink sink) { sinkOverride_ = std::move(sink); }

private:
    PacketSink sinkOverride_;
    uint64_t sampleCounter_;
    uint8_t packetBuffer_[QueuedPacket::kCapacity] = {};
    std::unique_ptr<RedundancyGroup> redundancyGroup_;
    RepeatLimiter tooLargeThrottle_{RepeatLimiter::kMinuteNs, 1};
};
