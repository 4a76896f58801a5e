/*
 * Codes all three channels in double precision on the calling thread: left, right, then the
 * quadrature, whose step needs the steps the main channels stored. For every sample a predictor
 * fitted anew to the last 16 (quadrature: 6) reconstructed values gives a prediction, the rounded
 * residual goes to the nearest table level, and the reconstruction replaces the oldest ring value.
 * resetForKeyframe fills the level tables and sets the bit rate, so it comes before the first
 * block; updateRate then steers the main channels' step scale between blocks.
 */
#include "codec/encoder/legacy_encoder.h"

#include "config/instance_config.h"
#include "codec/payload/keyframe_channel_bytes.h"

#include <algorithm>
#include <cmath>

namespace {

using TarvoLogger::LogLevel;

// Added to the prediction error before it divides. An all-zero history would otherwise give 0 / 0
// and a NaN coefficient; beside ordinary errors the bias vanishes in rounding.
constexpr double kErrorBias = 0x1p-1022;
constexpr double kLevelBound = 65536.0;
constexpr double kQuadratureDivisor = static_cast<double>(1.4142f);

// Index of the level nearest to |q|, a tie to the upper one: the first u with
// levels[u + 1] >= |q| (the levels increase, so a bisection finds the same u).
int32_t nearestLegacyLevel(const double* levels, int32_t count, double magnitude)
{
    // Needs at least two levels, since levels[u + 1] is read below. Among levels 5, 6.25 and
    // 7.8125 a magnitude of 7 lies 0.75 above 6.25 and 0.8125 below 7.8125, so 6.25 wins.
    if (magnitude > levels[count - 1]) return count - 1;
    const double* upper = std::lower_bound(levels + 1, levels + count, magnitude);
    const int32_t u = static_cast<int32_t>(upper - levels) - 1;
    return magnitude - levels[u] < levels[u + 1] - magnitude ? u : u + 1;
}

// `error` is the dequantised residual, the signed level times the step, which drives the channel's
// power; it is not the difference from the input.
struct LegacySample {
    int32_t index;
    double reconstruction;
    double error;
};

// Quantises one sample against a prediction and a step on a legacy level table.
LegacySample quantizeLegacy(double sample, double prediction, double step, const double* levels, int32_t count)
{
    const int32_t q = roundedResidual((sample - prediction) / step);
    // A table with fewer than two levels cannot be searched, so it gives index 0.
    const int32_t m = count > 1 ? nearestLegacyLevel(levels, count, static_cast<double>(q < 0 ? -q : q)) : 0;
    const int32_t index = q < 0 ? -m : m;
    const double e = (index < 0 ? -levels[m] : levels[m]) * step;
    return {index, prediction + e, e};
}

// The smallest width with 2^bits >= count: 18 levels need 5 bits, 16 need 4 and a single one needs
// none.
int32_t bitsFor(int32_t count)
{
    int32_t bits = 0;
    while ((int64_t{1} << bits) < count) ++bits;
    return bits;
}

} // namespace

// Levels rise by 1 up to the turnover and then by the factor 1 + 1 / turnover. Turnover 4 gives 0,
// 1, 2, 3, 4, 5, 6.25, 7.8125 and so on; turnover 4096 stops at the table's 4096 entries, with
// 4095 as the last level.
int32_t LegacyQuantizer::fillLevels(double turnover)
{
    int32_t count = 0;
    double level = 0.0;
    while (count < 4096 && level <= kLevelBound) {
        levels[count++] = level;
        level = level < turnover ? level + 1.0 : level + level / turnover;
    }
    return count;
}

// Summation orders: each lag and each stage adds in increasing j from 0, as
// the recursion of stream format 0 is defined.
template <std::size_t N>
double LegacyPredictorState<N>::predict(const double* history, uint32_t position)
{
    // `position` is the oldest value's slot, so windowed[] runs from oldest to newest.
    for (std::size_t j = 0; j < N; ++j) windowed[j] = history[(position + j) % N];
    window.apply(windowed);
    for (std::size_t k = 0; k < N; ++k) {
        double sum = 0.0;
        for (std::size_t j = 0; j + k < N; ++j) sum += windowed[j] * windowed[j + k];
        autocorrelation[k] = sum * HammingWindowFilter<N>::kNormalisation;
    }
    const double* R = autocorrelation;
    predictionError[0] = R[0];
    for (std::size_t m = 0; m + 1 < N; ++m) {
        double acc = 0.0;
        for (std::size_t j = 1; j <= m; ++j) acc += levinson[m][j] * R[m + 1 - j];
        const double kappa = (R[m + 1] - acc) / (predictionError[m] + kErrorBias);
        for (std::size_t j = 1; j <= m; ++j) levinson[m + 1][j] = levinson[m][j] - kappa * levinson[m][m + 1 - j];
        levinson[m + 1][m + 1] = kappa;
        predictionError[m + 1] = (1.0 - kappa * kappa) * predictionError[m];
    }
    std::size_t order = 0;
    // The strict comparison keeps the lowest order on a tie, so silence selects order 0.
    for (std::size_t m = 1; m < N; ++m)
        if (predictionError[m] < predictionError[order]) order = m;
    double p = 0.0;
    // Coefficient j belongs to the j-th newest value: with N = 16 and position 3, j = 1 reads slot
    // 2.
    for (std::size_t j = 0; j <= order; ++j) p += levinson[order][j] * history[(position + N - j) % N];
    return std::max(std::min(p, 1.5), -1.5);
}

LegacyEncoder::LegacyEncoder(TarvocomInstanceConfig* config) : config_(config)
{
    quadQuantizer_.settings = config;
    for (auto& quantizer : quantizers_) {
        quantizer = std::make_shared<LegacyQuantizer>();
        quantizer->settings = config;
    }
}

double LegacyEncoder::turnoverPoint(int32_t bitRate)
{
    // Rounds (bitRate - 64) / 64 to the nearest integer as the exponent: 320 gives 4 and a
    // turnover of 16, 96 gives 1 and a turnover of 2.
    const int k = static_cast<int>(static_cast<double>(static_cast<float>(bitRate - 64)) * 0.015625 + 0.5);
    return std::ldexp(1.0, std::clamp(k, 0, 12));
}

void LegacyEncoder::resetMainChannel(int c, uint8_t* out)
{
    LegacyRing<16>& ring = rings_[c];
    // Two separate loops are needed: with position 3, out[13] comes from slot 0, which a merged
    // loop would already have overwritten. Afterwards the oldest value sits in slot 0, hence
    // position 0.
    for (uint32_t j = 0; j < 16; ++j) out[j] = keyframe_bytes::legacyHistoryByte(ring.values[(ring.position + j) % 16]);
    for (uint32_t j = 0; j < 16; ++j) ring.values[j] = keyframe_bytes::legacyRestoreHistory(out[j]);
    ring.position = 0;

    ChannelQuantState<double>& channel = channels[c];
    out[16] = keyframe_bytes::legacyPowerByte(channel.power);
    out[17] = keyframe_bytes::legacyScaleByte(channel.stepScale);
    config_->getLogger().log(1, LogLevel::Trace, "1 rR {}, qS {}", channel.power, channel.stepScale);
    channel.power = keyframe_bytes::legacyRestorePower(out[16]);
    channel.stepScale = keyframe_bytes::legacyRestoreScale(out[17]);
    config_->getLogger().log(1, LogLevel::Trace, "2 rR {}, qS {}", channel.power, channel.stepScale);
}

int32_t LegacyEncoder::resetForKeyframe(uint8_t* out, const KeyframeEncoderSettings& settings)
{
    logLimited(resetReports_, config_->getLogger(), LogLevel::Trace, "Encoder state reset");
    resetMainChannel(0, out);
    resetMainChannel(1, out + 18);
    quadRing_ = LegacyRing<6>{};
    bitDebt = 0;
    // Set before the turnover is derived, because codeMainChannel derives it again from this field
    // and must divide by the one the tables were built with.
    bitRate = std::clamp(settings.bitRate, kLowestBitRate, kHighestBitRate);
    const double turnover = turnoverPoint(bitRate);
    channels[0].levelCount = quantizers_[0]->fillLevels(turnover);
    channels[1].levelCount = quantizers_[1]->fillLevels(turnover);
    channels[2].levelCount = quadQuantizer_.fillLevels(turnover);
    int32_t escapeBits = 0;
    for (const auto& channel : channels) escapeBits = std::max(escapeBits, bitsFor(channel.levelCount));
    return escapeBits;
}

float LegacyEncoder::codeMainChannel(int c, const float* samples, uint32_t n, int32_t* indices, double* steps,
                                     double* recon, float energy)
{
    LegacyRing<16>& ring = rings_[c];
    ChannelQuantState<double>& channel = channels[c];
    const LegacyQuantizer& quantizer = *quantizers_[c];
    const double turnover = turnoverPoint(bitRate);
    for (uint32_t i = 0; i < n; ++i) {
        const double prediction = predictors_[c].predict(ring.values, ring.position);
        // Dividing by the turnover makes the level equal to it stand for stepScale * sqrt(power):
        // scale 1, power 0.04 and turnover 16 give a step of 0.0125, and 16 * 0.0125 = 0.2.
        const double s = (channel.stepScale * std::sqrt(channel.power)) / turnover;
        const double step = std::max(quantizer.stepFloor, s);
        const LegacySample coded =
            quantizeLegacy(static_cast<double>(samples[i]), prediction, step, quantizer.levels, channel.levelCount);
        indices[i] = coded.index;
        channel.power = (quantizer.newPowerWeight * coded.error) * coded.error + quantizer.oldPowerWeight * channel.power;
        steps[i] = step;
        // Overwrites the oldest value; moving the position on makes the next oldest the one to go.
        ring.values[ring.position] = coded.reconstruction;
        ring.position = (ring.position + 1) % 16;
        if (recon) recon[i] = coded.reconstruction;
        energy = static_cast<float>(static_cast<double>(energy) + coded.reconstruction * coded.reconstruction);
    }
    return energy;
}

bool LegacyEncoder::codeQuadrature(const float* samples, uint32_t n, int32_t* indices, double* recon)
{
    bool silent = true;
    for (uint32_t i = 0; i < n; ++i) {
        const double prediction = quadPredictor_.predict(quadRing_.values, quadRing_.position);
        const double step = std::max(std::max(leftSteps_[i], rightSteps_[i]) / kQuadratureDivisor, 0.02);
        const LegacySample coded = quantizeLegacy(static_cast<double>(samples[i]), prediction, step,
                                                  quadQuantizer_.levels, channels[2].levelCount);
        indices[i] = coded.index;
        silent = silent && coded.index == 0;
        quadRing_.values[quadRing_.position] = coded.reconstruction;
        quadRing_.position = (quadRing_.position + 1) % 6;
        if (recon) recon[i] = coded.reconstruction;
    }
    return silent;
}

bool LegacyEncoder::encodeBlock(const float* samples, int32_t* indices, uint32_t n, float& energy, int32_t& count)
{
    n = std::min(n, kMaxBlockSamples);
    double* const recon[3] = {tap_ ? reconstructed_[0] : nullptr, tap_ ? reconstructed_[1] : nullptr,
                              tap_ ? reconstructed_[2] : nullptr};
    // One running energy sum through the left and then the right channel.
    const float left = codeMainChannel(0, samples, n, indices, leftSteps_, recon[0], 0.0f);
    energy = codeMainChannel(1, samples + kMaxBlockSamples, n, indices + kMaxBlockSamples, rightSteps_, recon[1], left);
    const bool silent =
        codeQuadrature(samples + 2 * kMaxBlockSamples, n, indices + 2 * kMaxBlockSamples, recon[2]);
    count = static_cast<int32_t>(2 * n);
    if (tap_) tap_->onBlockReconstructed({reconstructed_[0], n}, {reconstructed_[1], n}, {reconstructed_[2], n}, energy);
    return silent;
}

void LegacyEncoder::updateRate(uint64_t durationMicros, uint32_t bytes, float energy, uint32_t count)
{
    // Microseconds times kbit/s over 1000 is bits: 20000 at 320 gives 6400.
    const uint32_t budget = static_cast<uint32_t>(durationMicros * static_cast<uint64_t>(std::max(bitRate, 0)) / 1000);
    if (budget == 0) return; // no bit rate taken over yet
    const uint32_t used = bytes * 8;
    const int64_t debt = int64_t{bitDebt} + used - budget;
    // Unused bits are saved only up to 10 ms of the bit rate, 3200 bits at 320 kbit/s; a debt has
    // no such limit.
    bitDebt = static_cast<int32_t>(std::max<int64_t>(debt, -10 * int64_t{bitRate}));
    // Debt is charged in full, but credit lowers the count to no less than about three quarters of
    // the bits used: 6400 used with 3200 saved counts as 4800.
    const int64_t effective =
        std::max<int64_t>(int64_t{used} + std::max<int64_t>(bitDebt, -int64_t{used}), 3 * int64_t{used / 4});
    const float rms = std::sqrt(energy / static_cast<float>(count));
    const double r = static_cast<double>(effective) / static_cast<double>(budget);
    for (int c = 0; c < 2; ++c) {
        // The scale moves by r - 1 above the budget and by half of 1 - r below it: r = 1.25 adds
        // 0.25, r = 0.75 takes off 0.125, never going under 0. Below the budget a nearly silent
        // block leaves it alone, so silence does not drive the step down.
        double& qS = channels[c].stepScale;
        if (effective >= budget)
            qS = 0.5 * qS + 0.5 * (qS + 2.0 * (r - 1.0));
        else if (static_cast<double>(rms) >= 0.0001)
            qS = std::max(0.0, 0.5 * qS + 0.5 * (qS - (1.0 - r)));
    }
}
