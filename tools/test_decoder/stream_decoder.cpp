/*
 * Turns each packet into a block by parsing its header, optional keyframe, pilot phase and RDS
 * section in payload order, then its coded index arrays, which the active codec reconstructs into
 * samples. Packets must arrive in stream order, because the codec's history and rate state carry
 * over from block to block. A counter gap or a malformed block clears synchronised_, and audio
 * then stays undecoded until a keyframe is applied. Pilot phase and RDS data are still filled in
 * while waiting.
 */
#include "tools/test_decoder/stream_decoder.h"

#include <algorithm>
#include <utility>

namespace test_decoder {

namespace {

constexpr uint32_t kMaxBlockSamples = 4096;
constexpr uint32_t kCounterRate = 192000;

// Formats 1 and 2 share a codec; an unknown format maps to 0, which applyKeyframe rejects.
int codecOf(int format) { return format == 0 ? 1 : format <= 2 ? 2 : format == 3 ? 3 : 0; }

} // namespace

StreamDecoder::StreamDecoder(uint32_t codingRate) : codingRate_(codingRate) {}

// Every failure after the header goes through here, so that no later block is decoded on top of a
// history that missed this one.
void StreamDecoder::lose(DecodedBlock& block, BlockStatus status, std::string message)
{
    block.status = status;
    block.message = std::move(message);
    synchronised_ = false;
}

bool StreamDecoder::applyKeyframe(const KeyframeBlock& keyframe, int format, std::string& error)
{
    const auto codec = static_cast<Codec>(codecOf(format));
    if (codec == Codec::None) {
        error = "unknown stream format";
        return false;
    }
    // A keyframe of the same codec reuses the existing decoder. On a change all three are reset
    // first, so at most one pointer is set and the if chains below run a single codec.
    if (codec != codec_) {
        legacy_.reset();
        double_.reset();
        float_.reset();
        if (codec == Codec::Legacy) legacy_ = std::make_unique<LegacyDecoder>();
        if (codec == Codec::Double) double_ = std::make_unique<CurrentDecoder<double>>();
        if (codec == Codec::Float) float_ = std::make_unique<CurrentDecoder<float>>();
        codec_ = codec;
    }
    bitRate_ = keyframe.bitRate;
    // The clamp keeps the shift within a positive int.
    turnoverPoint_ = 1 << std::clamp(legacyTurnoverExponent(static_cast<int32_t>(bitRate_)), 0, 30);
    if (legacy_) {
        const std::optional<int> w = legacy_->applyKeyframe(keyframe, error);
        if (!w) return false;
        escapeBits_ = *w;
    }
    if (double_) escapeBits_ = double_->applyKeyframe(keyframe, format);
    if (float_) escapeBits_ = float_->applyKeyframe(keyframe, format);
    return true;
}

// Returns the number of bytes used, which is how the caller finds the next array. The bit rate,
// turnover point and escape width stay those of the last keyframe.
std::optional<std::size_t> StreamDecoder::decodeArray(std::span<const uint8_t> bytes, int format, bool quadrature,
                                                      std::span<int32_t> out, std::string& error)
{
    if (format == 0) return legacyEntropy_.decode(bytes, turnoverPoint_, escapeBits_, quadrature, out, error);
    return entropy_.decode(bytes, static_cast<int32_t>(bitRate_), format, escapeBits_, out, error);
}

bool StreamDecoder::decodeAudio(const DataPacket& packet, std::size_t start, DecodedBlock& block)
{
    const uint32_t n = block.n;
    std::span<const uint8_t> rest = packet.payload.subspan(start);
    std::string error;
    BlockIndices& indices = block.indices;
    indices.left.assign(n, 0);
    indices.right.assign(n, 0);
    indices.quadrature.assign(n, 0);
    // Each successful call moves rest past the array it read, so the calls must follow the order
    // of the arrays in the payload.
    const auto take = [&](std::span<int32_t> out, bool quadrature) {
        const std::optional<std::size_t> used = decodeArray(rest, packet.format, quadrature, out, error);
        if (used) rest = rest.subspan(*used);
        return used.has_value();
    };
    bool ok = true;
    if (packet.difference) {
        ok = take(indices.left, false) && take(indices.right, false);
        // The right channel is coded as its difference from the left: left 3 and coded 2 give
        // right 5.
        for (uint32_t i = 0; ok && i < n; ++i) indices.right[i] += indices.left[i];
    } else {
        std::vector<int32_t> joint(2 * n);
        ok = take(joint, false);
        std::copy_n(joint.begin(), n, indices.left.begin());
        std::copy_n(joint.begin() + n, n, indices.right.begin());
    }
    // A silent quadrature has no array in the payload; its indices stay at the zeros assigned
    // above.
    if (ok && !packet.quadratureSilent) ok = take(indices.quadrature, true);
    if (ok && !rest.empty()) {
        error = "payload longer than its coded arrays";
        ok = false;
    }
    if (ok && legacy_) ok = legacy_->reconstruct(indices, n, block.audio, error);
    if (ok && double_) ok = double_->reconstruct(indices, n, block.audio, error);
    if (ok && float_) ok = float_->reconstruct(indices, n, block.audio, error);
    if (!ok) {
        lose(block, BlockStatus::Malformed, error);
        return false;
    }
    // The rate update runs only after a successful reconstruction, since it needs that block's
    // energy. A keyframe's bytes are taken off the length first.
    const uint64_t micros = blockMicros(n, codingRate_);
    const auto bytes = static_cast<int32_t>(packet.length - (block.keyframe ? block.keyframe->length : 0));
    const BlockReconstruction& audio = block.audio;
    if (legacy_) legacy_->updateRate(micros, bytes, audio.energy, audio.energyCount);
    if (double_) double_->updateRate(micros, bytes, 2 * n, audio.energy, audio.energyCount);
    if (float_) float_->updateRate(micros, bytes, 2 * n, audio.energy, audio.energyCount);
    block.status = BlockStatus::Decoded;
    return true;
}

DecodedBlock StreamDecoder::decode(std::span<const uint8_t> bytes)
{
    DecodedBlock block;
    block.header = parseDataPacket(bytes);
    // An unreadable header leaves the expected counter and the synchronisation as they were.
    if (!block.header) return block;
    const DataPacket& packet = *block.header;
    if (expectedCounter_ && packet.sampleCounter != *expectedCounter_) {
        block.lostSamples = packet.sampleCounter - *expectedCounter_;
        synchronised_ = false;
    }
    // Set before the checks below, so a malformed block is not also reported as lost samples by
    // the next packet.
    expectedCounter_ = packet.sampleCounter + packet.sampleCount;
    // At 38400 Hz, 20480 counts make 4096 samples. The product is widened because it passes 32
    // bits from 111849 counts on.
    block.n = static_cast<uint32_t>(uint64_t{packet.sampleCount} * codingRate_ / kCounterRate);
    block.status = BlockStatus::WaitingForKeyframe;
    if (block.n == 0 || block.n > kMaxBlockSamples) {
        lose(block, BlockStatus::Malformed, "block length outside 1 to 4096 coded samples");
        return block;
    }
    std::size_t at = 0;
    std::string error;
    if (packet.keyframe) {
        block.keyframe = parseKeyframe(packet.payload, packet.format, error);
        if (!block.keyframe) {
            lose(block, BlockStatus::Malformed, error);
            return block;
        }
        at = block.keyframe->length;
    }
    if (packet.payload.size() < at + 2) {
        lose(block, BlockStatus::Malformed, "payload ends before the pilot phase");
        return block;
    }
    block.pilotPhase = static_cast<uint16_t>(packet.payload[at] << 8 | packet.payload[at + 1]);
    at += 2;
    block.rds = parseRdsSection(packet.payload.subspan(at));
    if (!block.rds) {
        lose(block, BlockStatus::Malformed, "RDS section runs past the payload");
        return block;
    }
    at += block.rds->length;
    // Applied only once the pilot phase and RDS section have parsed, so a truncated packet does
    // not alter the codec's state.
    if (block.keyframe) {
        synchronised_ = applyKeyframe(*block.keyframe, packet.format, error);
        if (!synchronised_) {
            lose(block, BlockStatus::Malformed, error);
            return block;
        }
    }
    // A packet whose format belongs to another codec cannot use the current history, so it too has
    // to wait for a keyframe.
    if (!synchronised_ || static_cast<Codec>(codecOf(packet.format)) != codec_) {
        synchronised_ = false;
        block.message = "waiting for a keyframe";
        return block;
    }
    decodeAudio(packet, at, block);
    return block;
}

} // namespace test_decoder
