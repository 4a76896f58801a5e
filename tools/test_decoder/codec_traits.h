/*
 * Gives CurrentDecoder its predictor types, constants and small arithmetic steps for each sample
 * type, chosen at compile time. The primary template is only declared, so another sample type
 * fails to compile. The rounding of each expression is part of the result, since the decoder must
 * match the encoder bit for bit.
 */
#pragma once

#include "tools/test_decoder/main_predictor.h"
#include "tools/test_decoder/quadrature_predictor.h"

namespace test_decoder {

// What differs between the two current codecs besides the sample type.
template <typename T>
struct CodecTraits;

template <>
struct CodecTraits<double> {
    using MainPredictor = DoubleMainPredictor;
    using QuadPredictor = DoubleQuadraturePredictor;
    // Selects in CurrentDecoder whether a keyframe resets the main predictors and stores the last
    // two samples, and which lower limit the scale has.
    static constexpr bool kExtrapolate = false;
    static constexpr double kNewPower = 0.1;
    static constexpr double kOldPower = 0.9;
    // Widened from the float constant; the double literal 1.4142 would differ in its low bits and
    // change the steps.
    static constexpr double kQuadratureDivisor = static_cast<double>(1.4142f);
    static constexpr double kQuadratureFloor = 0.02;
    // The double codec widens the lower level of an interval from single precision.
    static double lowerLevel(double level) { return static_cast<double>(static_cast<float>(level)); }
    // Squares and adds in double and rounds to float once, whereas the float version works in
    // single precision throughout.
    static float addEnergy(float energy, double y) { return static_cast<float>(static_cast<double>(energy) + y * y); }
};

template <>
struct CodecTraits<float> {
    using MainPredictor = FloatMainPredictor;
    using QuadPredictor = FloatQuadraturePredictor;
    static constexpr bool kExtrapolate = true;
    static constexpr float kNewPower = 0.03f;
    static constexpr float kOldPower = 0.97f;
    static constexpr float kQuadratureDivisor = 1.4142f;
    static constexpr float kQuadratureFloor = 0.02f;
    static float lowerLevel(float level) { return level; }
    static float addEnergy(float energy, float y) { return energy + y * y; }
};

} // namespace test_decoder
