#pragma once

#include "tools/test_decoder/block_reconstruction.h"
#include "tools/test_decoder/keyframe_block.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace test_decoder {

// The decoder side of the legacy codec of stream format 0: 16-point (quadrature
// 6-point) windowed predictors with the best order, a linear level table grown
// by 1 + 1/T above T, and the bit-debt rate feedback, all in double precision.
class LegacyDecoder {
public:
    // Restores the keyframe's state and builds the level table of its bit rate.
    // Returns W, or nothing with the reason when the rate's turnover point is
    // beyond what the legacy coder can code.
    std::optional<int> applyKeyframe(const KeyframeBlock& keyframe, std::string& error);

    bool reconstruct(const BlockIndices& indices, uint32_t n, BlockReconstruction& out, std::string& error);
    void updateRate(uint64_t durationUs, int32_t bytes, float energy, uint32_t energyCount);

    int turnoverPoint() const { return turnoverPoint_; }
    int levelCount() const { return static_cast<int>(levels_.size()); }
    double level(int m) const { return levels_[m]; }
    double scale(int c) const { return scale_[c]; }
    double power(int c) const { return power_[c]; }

private:
    template <std::size_t N>
    struct History {
        std::array<double, N> values{};
        int position = 0; // the oldest value, the one the next reconstruction replaces
    };
    template <std::size_t N>
    double predict(const History<N>& history, const std::array<double, N>& window, double normalisation) const;
    bool levelOf(int32_t index, double step, double& value, std::string& error) const;

    std::array<History<16>, 2> histories_{};
    History<6> quadrature_{};
    std::array<double, 2> power_{};
    std::array<double, 2> scale_{};
    std::array<std::array<double, 4096>, 2> steps_{};
    std::vector<double> levels_;
    int turnoverPoint_ = 0;
    int32_t bitRate_ = 0;
    int32_t bitDebt_ = 0;
};

// T of a bit rate: 2^trunc((R - 64) / 64 + 0.5), the difference in single precision.
int legacyTurnoverExponent(int32_t bitRateKbps);

} // namespace test_decoder
