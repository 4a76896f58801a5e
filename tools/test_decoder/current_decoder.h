#pragma once

#include "codec/tables/quantizer.h"
#include "tools/test_decoder/block_reconstruction.h"
#include "tools/test_decoder/keyframe_block.h"
#include "tools/test_decoder/codec_traits.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>

namespace test_decoder {

// The decoder side of the current codecs: Encoder<double,0> of stream formats
// 1 and 2 (T = double) and Encoder<float,4> of stream format 3 (T = float).
// It runs the encoder's reconstruction on the received indices: prediction from
// the reconstructed history, step from the power estimate and quality scale,
// dequantisation through the level tables, and the same rate feedback after
// every block, so its state follows the encoder's bit for bit.
template <typename T>
class CurrentDecoder {
public:
    struct Channel {
        T power = 0;     // rR
        T scale = 0;     // qS
        int mode = 0;
        T nominalScale = T(100000); // the shared quantiser's stepScale
        T stepFloor = T(0x1p-15);
    };
    struct RateState {
        bool plusMode = false;
        bool vbr = false;
        int32_t noiseLevel = 1;
        uint32_t maxRate = 0;
        int32_t streamFormat = -1;
        uint32_t bitRate = 0;
        int32_t bitBudget = 0;
    };

    CurrentDecoder();

    // Restores the state a keyframe carries and applies its bit rate the way
    // the keyframe writer does; returns the escape width W of the coded arrays.
    int applyKeyframe(const KeyframeBlock& keyframe, int format);

    // Reconstructs one block; false, with the reason, for an index outside its
    // level table (nothing of the state is then meaningful any more).
    bool reconstruct(const BlockIndices& indices, uint32_t n, BlockReconstruction& out, std::string& error);

    void updateRate(uint64_t durationUs, int32_t bytes, uint32_t codedSamples, float energy, uint32_t energyCount);

    const Channel& channel(int c) const { return channels_[c]; }
    const RateState& rate() const { return rate_; }

private:
    using Traits = CodecTraits<T>;
    using MainPredictor = typename Traits::MainPredictor;
    using QuadPredictor = typename Traits::QuadPredictor;
    using MainRing = typename MainPredictor::Ring;
    using QuadRing = typename QuadPredictor::Ring;

    void restoreChannel(int c, const KeyframeChannel& field);
    int setBitrate(uint32_t bitRate, bool plus, bool vbr, int32_t noiseLevel, uint32_t maxRate);
    bool level(int mode, int32_t index, T& factor, T& interval, T step, std::string& error) const;
    float mainChannel(int c, const std::vector<int32_t>& indices, uint32_t n, std::vector<double>& out,
                      std::string& error, bool& ok);

    std::unique_ptr<Quantizer<T, 1>> tables_;
    std::array<Channel, 2> channels_{};
    std::array<MainRing, 2> rings_{};
    QuadRing quadRing_{};
    std::array<MainPredictor, 2> predictors_{};
    QuadPredictor quadPredictor_{};
    std::array<std::array<T, 4096>, 2> intervals_{};
    RateState rate_{};
};

extern template class CurrentDecoder<double>;
extern template class CurrentDecoder<float>;

} // namespace test_decoder
