#pragma once

#include "tools/test_decoder/reconstruction_ring.h"

#include <array>

namespace test_decoder {

// Predictor coefficients of the stereo quadrature channel: a short tapered
// autocorrelation whose lag sums are split into partial sums by the position's
// residue (two in double, four in float), and Levinson-Durbin.
class DoubleQuadraturePredictor {
public:
    static constexpr int kOrder = 5;
    using Ring = ReconstructionRing<double, 64>;
    using Coefficients = std::array<double, kOrder + 1>;

    void update(const Ring& ring);
    const Coefficients& coefficients() const { return coefficients_; }

private:
    std::array<double, 16 + 64 + 16> buffer_{};
    Coefficients coefficients_{};
};

class FloatQuadraturePredictor {
public:
    static constexpr int kOrder = 3;
    using Ring = ReconstructionRing<float, 32>;
    using Coefficients = std::array<float, kOrder + 1>;

    void update(const Ring& ring);
    const Coefficients& coefficients() const { return coefficients_; }

private:
    std::array<float, 16 + 32 + 16> buffer_{};
    Coefficients coefficients_{};
};

} // namespace test_decoder
