#pragma once

#include "tools/test_decoder/reconstruction_ring.h"

#include <array>

namespace test_decoder {

// Predictor coefficients of a main channel (left or right) from its
// reconstructed history: tapered autocorrelation and Levinson-Durbin.
//
// Summation orders that the codec leaves open are fixed here, and the encoder
// must use the same ones:
// - double: r[L] = b[L] b[0] + b[L+1] b[1] + ... + b[127] b[127-L], one double
//   accumulator starting at 0, i increasing;
// - float, fewer than 320 values: the same over 0..319 in one float accumulator;
// - float, full window: the middle sum over i = 4g+12..307 in one float
//   accumulator, i increasing; the edge sum in one float accumulator over
//   i = 4g..4g+11 and then i = 308..319, i increasing;
// - a value under both tapers is multiplied by the rising factor first, then
//   by the falling one.
class DoubleMainPredictor {
public:
    static constexpr int kOrder = 15;
    using Ring = ReconstructionRing<double, 128>;
    using Coefficients = std::array<double, kOrder + 1>;

    void update(const Ring& ring);
    const Coefficients& coefficients() const { return coefficients_; }

private:
    std::array<double, 16 + 128> buffer_{}; // 16 zero guard values before the window
    Coefficients coefficients_{};
};

class FloatMainPredictor {
public:
    static constexpr int kOrder = 11;
    using Ring = ReconstructionRing<float, 320>;
    using Coefficients = std::array<float, kOrder + 1>;

    void update(const Ring& ring);
    const Coefficients& coefficients() const { return coefficients_; }
    // A keyframe reloads the ring: the next full window sums its middle afresh.
    void reset() { recomputeMiddle_ = true; }

private:
    void fullWindow(std::array<float, kOrder + 1>& r);

    std::array<float, 16 + 320> buffer_{};
    Coefficients coefficients_{};
    std::array<double, kOrder + 1> middleSums_{};
    bool recomputeMiddle_ = true;
};

} // namespace test_decoder
