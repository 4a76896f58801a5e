/*
 * Assembles the keyframe block in a staging buffer and brings the encoder and both entropy coders
 * to the state it describes. The encoder is reset first, since it fills the channel fields and
 * returns the escape width the coders then take. The header flags come from the same conditions
 * that decide which optional parts are appended. The bit rate is latched here, so blocks up to the
 * next keyframe are coded with the announced rate.
 */
#include "codec/payload/keyframe_writer.h"

#include "config/instance_config.h"
#include "codec/entropy/entropy_coder.h"
#include "codec/entropy/legacy_entropy_coder.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr uint32_t kChannelFields = 5;  // staging offset of channel 0's field
constexpr uint32_t kFieldSize = 18;
constexpr uint32_t kShortHistory = 12;  // history bytes of a short (Plus) field
constexpr uint8_t kFlag80 = 0x80;
constexpr uint8_t kFlagShort = 0x40;
constexpr uint8_t kFlagVbr = 0x20;
constexpr uint8_t kFlagAux = 0x10;

// Truncates, so 0.5 gives 127; zero, negative and NaN levels fail the comparison and give 0.
uint8_t levelByte(float level) { return level > 0.0f ? uint8_t(std::min(level, 1.0f) * 255.0f) : 0; }

// What the encoder of each kind takes over: only the single-precision
// encoder carries Plus, VBR and the VBR values.
KeyframeEncoderSettings encoderSettings(KeyframeEncoderKind kind, const CodecSettings& s, int32_t bitRate)
{
    KeyframeEncoderSettings e;
    e.streamFormat = s.streamFormat;
    e.bitRate = bitRate;
    e.maxBitRate = bitRate;
    // VBR without Plus ends here too, so e.vbr implies e.plus in the keyframe.
    if (kind != KeyframeEncoderKind::Float || !s.plus) return e;
    e.plus = true;
    e.vbr = s.vbr;
    e.vbrNoiseLevel = s.vbrNoiseLevel;
    if (s.vbrMaxBitRate >= 1) e.maxBitRate = s.vbrMaxBitRate;
    return e;
}

} // namespace

EscapeParameters escapeParametersFor(int32_t bitRate, int32_t escapeBits)
{
    // k = (R - 64) / 64 + 0.5 truncated, in single precision; kept to a
    // shift that an int holds.
    const float k = float(bitRate - 64) / 64.0f + 0.5f;
    // 320 kbit/s gives k = 4.5, a shift of 4 and a turnover point of 16; rates below 96 give a
    // shift of 0.
    const int32_t shift = std::clamp(int32_t(k), 0, 30);
    return {int32_t(1) << shift, escapeBits};
}

uint8_t vbrNoiseCode(int32_t noiseLevel)
{
    int32_t v = noiseLevel;
    // Each pass halves the part of v above g, so 100 becomes 82 at g = 64 and 57 at g = 32. Levels
    // up to 32 pass unchanged.
    for (int32_t g = 8192; g >= 32; g /= 2)
        if (v > g) v = g + (v - g) / 2;
    return uint8_t(v);
}

KeyframeWriter::KeyframeWriter(TarvocomInstanceConfig* config, int32_t initialBitRate)
    : config_(config), currentBitRate_(initialBitRate)
{
}

uint32_t KeyframeWriter::writeKeyframe(uint8_t* out, const CodecSettings& settings, const KeyframeLevels& levels,
                                       KeyframeEncoder& encoder, EntropyCoder& entropyCoder,
                                       LegacyEntropyCoder& legacyEntropyCoder)
{
    currentBitRate_ = settings.bitRate;
    const int32_t r = currentBitRate_;
    logLimited(resetReports_, config_->getLogger(), TarvoLogger::LogLevel::Trace, "Preparing reset packet");

    const KeyframeEncoderKind kind = encoder.keyframeKind();
    const KeyframeEncoderSettings e = encoderSettings(kind, settings, r);
    const bool aux = kind == KeyframeEncoderKind::Float && aux_.length > 0;

    // A single-precision reset leaves history positions 12 to 15 unwritten;
    // they go out as zeros rather than as what an earlier keyframe left.
    std::memset(keyframeStaging_ + kChannelFields, 0, 2 * kFieldSize);
    const int32_t w = encoder.resetForKeyframe(keyframeStaging_ + kChannelFields, e);

    const EscapeParameters escape = escapeParametersFor(r, w);
    legacyEntropyCoder.setEscapeParameters(escape.turnoverPoint, escape.escapeBits);
    entropyCoder.setEscapeBits(escape.escapeBits);

    keyframeStaging_[0] = levelByte(levels.pilotLevel);
    keyframeStaging_[1] = levelByte(levels.rdsLevel);
    // High byte first: 320 goes out as 1, 64.
    keyframeStaging_[2] = uint8_t(uint32_t(r) >> 8);
    keyframeStaging_[3] = uint8_t(r);
    keyframeStaging_[4] = uint8_t((levels.flag80 ? kFlag80 : 0) | (e.plus ? kFlagShort : 0) |
                                  (e.vbr ? kFlagVbr : 0) | (aux ? kFlagAux : 0));

    uint32_t length = 0;
    if (!e.plus) {
        std::memcpy(out, keyframeStaging_, kStagingSize);
        length = kStagingSize;
    } else {
        // Short fields drop history positions 12 to 15 of each channel.
        std::memcpy(out, keyframeStaging_, kChannelFields + kShortHistory);
        length = kChannelFields + kShortHistory;
        // One copy takes the last two bytes of the left field and the first twelve of the right,
        // which are adjacent in staging. The block comes to 17 + 14 + 2 = 33 bytes instead of 41.
        std::memcpy(out + length, keyframeStaging_ + kChannelFields + 16, kFieldSize - 16 + kShortHistory);
        length += kFieldSize - 16 + kShortHistory;
        std::memcpy(out + length, keyframeStaging_ + kChannelFields + kFieldSize + 16, kFieldSize - 16);
        length += kFieldSize - 16;
    }
    if (e.vbr) {
        out[length++] = vbrNoiseCode(e.vbrNoiseLevel);
        out[length++] = uint8_t(uint32_t(e.maxBitRate) >> 8);
        out[length++] = uint8_t(e.maxBitRate);
    }
    if (aux) length += appendAuxData(out + length);
    return length;
}

uint32_t KeyframeWriter::appendAuxData(uint8_t* out)
{
    // The cap keeps the copy inside data and the block within kMaxBlock. Unlike the bit rate, this
    // length goes out low byte first.
    const int32_t n = std::min(aux_.length, KeyframeAuxData::kCapacity);
    out[0] = uint8_t(n);
    out[1] = uint8_t(n >> 8);
    std::memcpy(out + 2, aux_.data, size_t(n));
    aux_.length = 0;
    // A pending flag makes the block pipeline request another keyframe with its next block.
    aux_.pending = aux_.repeat;
    return uint32_t(n) + 2;
}
