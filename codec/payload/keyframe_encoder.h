#pragma once

#include <cstdint>

// Which kind of encoder a keyframe resets: the double-precision encoder of
// stream formats 1 and 2, the single-precision one of format 3, or the legacy
// encoder of format 0. The kind decides which rate settings the keyframe
// carries.
enum class KeyframeEncoderKind { Double, Float, Legacy };

// The rate settings a keyframe hands to the encoder it resets, already
// reduced to what that kind of encoder takes: Plus, VBR and the VBR values
// only for the single-precision encoder (else false, false, 1 and the bit rate).
struct KeyframeEncoderSettings {
    int32_t streamFormat = 0;
    int32_t bitRate = 0;      // kbit/s, as the keyframe announces it
    bool plus = false;
    bool vbr = false;
    int32_t vbrNoiseLevel = 1;
    int32_t maxBitRate = 0;   // kbit/s: the configured maximum, or the bit rate when that is 0
};

// The side of an encoder that a keyframe uses. resetForKeyframe writes the two
// channel state fields (left at channelFields[0..17], right at [18..35];
// single-precision fields leave history positions 12 to 15 alone), replaces
// the encoder's state by exactly what those bytes stand for, takes over the
// settings, and returns W, the raw bits after an escape code, which both
// entropy coders get. Called on the block thread while no block is coded.
class KeyframeEncoder {
public:
    virtual ~KeyframeEncoder() = default;
    virtual KeyframeEncoderKind keyframeKind() const = 0;
    virtual int32_t resetForKeyframe(uint8_t* channelFields, const KeyframeEncoderSettings& settings) = 0;
};
