#pragma once

#include <cstdint>

// Where the block pipeline hands each coded block: the stream's packet framer,
// which lives above the codec. The arguments are those of one data packet;
// the result is the packet's total length, which the rate control counts.
class PacketWriter {
public:
    virtual ~PacketWriter() = default;
    virtual uint32_t writePacket(const uint8_t* payload, int32_t streamFormat, uint32_t payloadLength,
                                 uint32_t sampleCount, bool keyframe, bool differenceCoding, bool quadratureSilent,
                                 bool compositeInput, bool stampValid, float stampOffset, int32_t stampCode,
                                 float peak) = 0;
};
