/*
 * Reads the state block at the start of a keyframe payload: five fixed bytes, two channel fields
 * of equal size, then a rate section and an auxiliary section if their flags are set. A running
 * offset moves over the optional sections and ends up as the block's length. Sizes are checked
 * before the bytes they cover are read.
 */
#include "tools/test_decoder/keyframe_block.h"

namespace test_decoder {

namespace {

constexpr uint8_t kRdsOnCosineFlag = 0x80;
constexpr uint8_t kShortFieldsFlag = 0x40;
constexpr uint8_t kVbrFlag = 0x20;
constexpr uint8_t kAuxFlag = 0x10;
constexpr std::size_t kHeaderBytes = 5;
constexpr std::size_t kFullField = 18;
constexpr std::size_t kShortField = 14;
constexpr std::size_t kVbrSection = 3;
constexpr std::size_t kAuxLimit = 1024;

KeyframeChannel channelField(std::span<const uint8_t> field, int historyCount)
{
    KeyframeChannel channel;
    channel.historyCount = historyCount;
    for (int k = 0; k < historyCount; ++k) channel.history[k] = field[k];
    // Power and scale are taken from the end of the field, not from behind the history. With 12
    // history bytes in an 18-byte field, bytes 12 to 15 are skipped.
    channel.power = field[field.size() - 2];
    channel.scale = field[field.size() - 1];
    return channel;
}

} // namespace

int keyframeHistoryCount(int format) { return format == 3 ? 12 : 16; }

std::optional<KeyframeBlock> parseKeyframe(std::span<const uint8_t> payload, int format, std::string& error)
{
    if (payload.size() < kHeaderBytes) {
        error = "keyframe block cut short";
        return {};
    }
    KeyframeBlock k;
    k.pilotLevel = payload[0];
    k.rdsLevel = payload[1];
    k.bitRate = payload[2] * 256u + payload[3];
    const uint8_t flags = payload[4];
    k.rdsOnCosine = flags & kRdsOnCosineFlag;
    k.shortFields = flags & kShortFieldsFlag;
    k.vbr = flags & kVbrFlag;
    const bool aux = flags & kAuxFlag;
    const std::size_t field = k.shortFields ? kShortField : kFullField;
    const int historyCount = keyframeHistoryCount(format);
    // A short field of 14 bytes holds 12 history bytes plus power and scale, so only format 3 can
    // use it. With 16 history bytes the copy would run past the field.
    if (static_cast<std::size_t>(historyCount) + 2 > field) {
        error = "short keyframe fields in a stream format that needs 16 history bytes";
        return {};
    }
    // Offset behind both channels: 5 + 2 * 18 = 41 for full fields, 5 + 2 * 14 = 33 for short
    // ones.
    std::size_t at = kHeaderBytes + 2 * field;
    if (payload.size() < at + (k.vbr ? kVbrSection : 0)) {
        error = "keyframe block cut short";
        return {};
    }
    for (int c = 0; c < 2; ++c) k.channels[c] = channelField(payload.subspan(kHeaderBytes + c * field, field), historyCount);
    if (k.vbr) {
        k.noiseCode = payload[at];
        k.maxRate = payload[at + 1] * 256u + payload[at + 2];
        at += kVbrSection;
    }
    if (aux) {
        if (payload.size() < at + 2) {
            error = "keyframe auxiliary section cut short";
            return {};
        }
        // The low byte comes first here, unlike the two rates above, which put the high byte
        // first.
        const std::size_t length = payload[at] + payload[at + 1] * 256u;
        at += 2;
        if (length > kAuxLimit || payload.size() < at + length) {
            error = "keyframe auxiliary section longer than its limit or its packet";
            return {};
        }
        k.aux.assign(payload.begin() + static_cast<std::ptrdiff_t>(at), payload.begin() + static_cast<std::ptrdiff_t>(at + length));
        at += length;
    }
    k.length = at;
    return k;
}

int noiseLevelFromCode(uint8_t code)
{
    int level = code;
    // Each pass doubles the part above g and hands the result to the next octave, so the order
    // must be ascending. Code 40 becomes 32 + 8 * 2 = 48, and code 100 passes through 168, 272,
    // 416 and 576 to end at 640.
    for (int g = 32; g <= 8192; g *= 2)
        if (level > g) level = g + (level - g) * 2;
    return level;
}

} // namespace test_decoder
