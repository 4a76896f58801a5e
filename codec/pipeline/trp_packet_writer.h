/*
 * Forwards each coded block unchanged to a sender it does not own, so the codec pipeline depends
 * on the abstract writer alone and not on the transport code.
 */
#pragma once

#include "codec/pipeline/packet_writer.h"
#include "transport/trp_sender.h"

// The stream's packet framer as the block pipeline's packet writer.
class TrpPacketWriter final : public PacketWriter {
public:
    explicit TrpPacketWriter(TRPSender& sender) : sender_(sender) {}

    uint32_t writePacket(const uint8_t* payload, int32_t streamFormat, uint32_t payloadLength, uint32_t sampleCount,
                         bool keyframe, bool differenceCoding, bool quadratureSilent, bool compositeInput,
                         bool stampValid, float stampOffset, int32_t stampCode, float peak) override
    {
        return sender_.writePacket(payload, streamFormat, payloadLength, sampleCount, keyframe, differenceCoding,
                                   quadratureSilent, compositeInput, stampValid, stampOffset, stampCode, peak);
    }

private:
    // Held by reference, so the sender must outlive this adapter.
    TRPSender& sender_;
};
