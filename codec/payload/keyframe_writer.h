#pragma once

#include "codec/payload/keyframe_encoder.h"
#include "logging/repeat_limiter.h"

#include <cstdint>

class EntropyCoder;
class LegacyEntropyCoder;
class TarvocomInstanceConfig;

// The codec settings as one consistent snapshot, taken by the block thread
// once per block: Plus and VBR "in effect" as the settings apply derives them.
struct CodecSettings {
    int32_t streamFormat = 3;
    int32_t bitRate = 320;     // kbit/s
    bool plus = false;         // stream format 3 with Plus mode
    bool vbr = false;          // Plus with variable bit rate
    int32_t vbrNoiseLevel = 1;
    int32_t vbrMaxBitRate = 0; // kbit/s, 0 follows the bit rate
};

// The measured levels a keyframe carries, read once each.
struct KeyframeLevels {
    float pilotLevel = 0.0f; // 0 to 1
    float rdsLevel = 0.0f;   // 0 to 1, of the previous block
    bool flag80 = false;     // the demodulator's RDS-on-cosine choice
};

// Auxiliary data a keyframe can carry with stream format 3. Nothing in the
// system produces any yet; a producer fills data, sets length (at most
// kCapacity) and the modes, and the keyframe writer empties it.
struct KeyframeAuxData {
    static constexpr int32_t kCapacity = 1024;
    uint8_t data[kCapacity] = {};
    int32_t length = 0;
    int32_t sendMode = 0;
    bool repeat = false;
    bool pending = false;
};

// Escape parameters of the two entropy coders for a keyframe's bit rate.
struct EscapeParameters {
    int32_t turnoverPoint = 0; // T of the legacy coder
    int32_t escapeBits = 0;    // W of both coders
};
EscapeParameters escapeParametersFor(int32_t bitRate, int32_t escapeBits);

// The VBR noise level compressed octave by octave into one byte.
uint8_t vbrNoiseCode(int32_t noiseLevel);

// Writes the keyframe block at the start of a block payload and, in doing so,
// resets the encoder to the state the block carries, takes over the bit rate
// and the rate settings, and gives both entropy coders their escape
// parameters. Block thread only.
class KeyframeWriter {
public:
    static constexpr uint32_t kStagingSize = 41;
    static constexpr uint32_t kMaxBlock = kStagingSize + 3 + 2 + KeyframeAuxData::kCapacity;

    explicit KeyframeWriter(TarvocomInstanceConfig* config, int32_t initialBitRate);

    // Returns the number of bytes written at out (room for kMaxBlock). The
    // caller's keyframe schedule restarts its sample count and consumes the
    // pending request when it calls this.
    uint32_t writeKeyframe(uint8_t* out, const CodecSettings& settings, const KeyframeLevels& levels,
                           KeyframeEncoder& encoder, EntropyCoder& entropyCoder,
                           LegacyEntropyCoder& legacyEntropyCoder);

    // The bit rate latched at the last keyframe, used until the next one.
    int32_t currentBitRate() const { return currentBitRate_; }

    KeyframeAuxData& auxData() { return aux_; }

private:
    uint32_t appendAuxData(uint8_t* out);

    TarvocomInstanceConfig* config_;
    int32_t currentBitRate_;
    // Cleared once, so history positions that a single-precision reset does
    // not write never carry stale memory.
    uint8_t keyframeStaging_[kStagingSize] = {};
    KeyframeAuxData aux_;
    // A reset packet follows every overflow of the input, which a server that
    // xruns all day repeats every second.
    RepeatLimiter resetReports_;
};
