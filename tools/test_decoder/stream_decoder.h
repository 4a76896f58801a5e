#pragma once

#include "tools/test_decoder/block_reconstruction.h"
#include "tools/test_decoder/current_decoder.h"
#include "tools/test_decoder/data_packet.h"
#include "tools/test_decoder/entropy_decoder.h"
#include "tools/test_decoder/keyframe_block.h"
#include "tools/test_decoder/legacy_decoder.h"
#include "tools/test_decoder/legacy_entropy_decoder.h"
#include "tools/test_decoder/rds_section.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

namespace test_decoder {

enum class BlockStatus {
    Decoded,            // audio reconstructed
    WaitingForKeyframe, // joined or lost packets: the audio resumes at the next keyframe
    Malformed,          // the packet does not decode; the audio waits for the next keyframe
    NotData,            // a redundancy packet or too short for a data packet header
};

struct DecodedBlock {
    BlockStatus status = BlockStatus::NotData;
    std::string message;
    std::optional<DataPacket> header;
    uint32_t lostSamples = 0; // 192 kHz sample periods missing between the previous block and this one
    uint32_t n = 0;           // samples per channel at the coding rate
    std::optional<KeyframeBlock> keyframe;
    std::optional<uint16_t> pilotPhase; // 1/65536 cycle
    std::optional<RdsSection> rds;
    BlockIndices indices;
    BlockReconstruction audio;
};

// Decodes the data packets of one stream in stream order (as a receiver
// delivers them after unprotecting and rebuilding). A gap in the sample
// counters, a malformed packet or a change of codec stops the audio until the
// next keyframe, which carries everything the codec state needs.
class StreamDecoder {
public:
    explicit StreamDecoder(uint32_t codingRate = 38400);

    DecodedBlock decode(std::span<const uint8_t> packet);

private:
    enum class Codec { None, Legacy, Double, Float };

    bool applyKeyframe(const KeyframeBlock& keyframe, int format, std::string& error);
    std::optional<std::size_t> decodeArray(std::span<const uint8_t> bytes, int format, bool quadrature,
                                           std::span<int32_t> out, std::string& error);
    bool decodeAudio(const DataPacket& packet, std::size_t start, DecodedBlock& block);
    void lose(DecodedBlock& block, BlockStatus status, std::string message);

    uint32_t codingRate_;
    std::optional<uint32_t> expectedCounter_;
    Codec codec_ = Codec::None;
    bool synchronised_ = false;
    uint32_t bitRate_ = 0;
    int escapeBits_ = 0;
    int turnoverPoint_ = 0;
    std::unique_ptr<LegacyDecoder> legacy_;
    std::unique_ptr<CurrentDecoder<double>> double_;
    std::unique_ptr<CurrentDecoder<float>> float_;
    EntropyDecoder entropy_;
    LegacyEntropyDecoder legacyEntropy_;
};

} // namespace test_decoder
