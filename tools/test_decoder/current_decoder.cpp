/*
 * Rebuilds three channels of samples from quantiser indices by repeating the encoder's prediction,
 * step and rate arithmetic. A keyframe must come first to set history, power, scale and mode; then
 * each block goes through reconstruct and after it updateRate, which sets the scales for the next
 * block. The two main channels are decoded before the quadrature channel, whose step comes from
 * the intervals they leave behind. Since each sample feeds the next prediction, changing the order
 * of operations or a precision lets the state drift from the encoder's.
 */
#include "tools/test_decoder/current_decoder.h"

#include "tools/test_decoder/levinson.h"
#include "tools/test_decoder/pow2.h"

#include <algorithm>
#include <cmath>

namespace test_decoder {

namespace {

constexpr int kModeThresholds[] = {200, 264, 328, 424, 528, 616, 712};
constexpr int kQuadratureMode = 0;

// The mode is the number of thresholds reached: 320 passes 200 and 264 and gives 2, 576 gives 5,
// and 712 or more gives 7.
int modeForBitRate(uint32_t bitRate)
{
    int mode = 0;
    for (int threshold : kModeThresholds)
        if (bitRate >= static_cast<uint32_t>(threshold)) ++mode;
    return mode;
}

// The bit-rate scale of the single-precision codec below 320 kbit/s (Plus only).
float cubicFactor(uint32_t rate)
{
    // The integer cube fits 32 bits because the caller stays below 320: 319 cubed is 32461759.
    const float r3 = static_cast<float>(rate * rate * rate);
    const float r2 = static_cast<float>(rate * rate);
    const float cubic = -3.25849e-06f * r3;
    const double square = 0.00291719 * static_cast<double>(r2);
    const float linear = 0.8728359937667847f * static_cast<float>(rate);
    const double sum = ((static_cast<double>(cubic) + square) - static_cast<double>(linear)) + 90.35299682617188;
    return static_cast<float>(1.0 + (sum - 1.016270637512207) / 100.0);
}

float bitRateScale(uint32_t rate, bool vbr)
{
    const float e = (static_cast<float>(rate * 1000u) / 38400.0f) * 0.5f - 0.35f;
    const auto above = [rate](int from, float gain, float span) {
        // The subtraction is signed so that a rate below `from` goes negative and is cut to 0
        // instead of wrapping.
        return std::max(0.0f, static_cast<float>(static_cast<int32_t>(rate) - from) * gain / span);
    };
    // Each term grows from its own start rate: at 800 they add 0.2, 0.25 and 0.3, giving 1.75,
    // while up to 320 the ramp stays 1.
    const float ramp = ((1.0f + above(320, 0.2f, 480.0f)) + above(576, 0.25f, 224.0f)) + above(688, 0.3f, 112.0f);
    float scale = (4.0f / pow2(e)) * ramp;
    if (rate < 320) {
        const float cubic = cubicFactor(rate);
        const float extra = static_cast<float>(std::max(0, static_cast<int32_t>(rate) - 77)) * 0.065f / 211.0f;
        scale = scale * (vbr ? cubic + extra : cubic);
    }
    return scale;
}

} // namespace

template <typename T>
CurrentDecoder<T>::CurrentDecoder() : tables_(std::make_unique<Quantizer<T, 1>>(nullptr))
{
}

// History bytes are centred on 128: 0 becomes -1, 128 becomes 0 and 255 becomes 0.9921875. Power
// and scale travel as square roots, so a field of 51 gives 0.2, hence a power of 0.04 and a scale
// of 0.08. historyCount must not exceed 16, and must be at least 2 where the last two samples are
// stored.
template <typename T>
void CurrentDecoder<T>::restoreChannel(int c, const KeyframeChannel& field)
{
    constexpr int kScale = 128;
    std::array<T, 16> restored{};
    for (int k = 0; k < field.historyCount; ++k)
        restored[k] = static_cast<T>(static_cast<int>(field.history[k]) - kScale) / static_cast<T>(kScale);
    MainRing& ring = rings_[c];
    ring.reload(restored, field.historyCount);
    if constexpr (Traits::kExtrapolate) {
        ring.last = restored[field.historyCount - 1];
        ring.prior = restored[field.historyCount - 2];
    }
    const T power = static_cast<T>(field.power) / T(255);
    const T scale = static_cast<T>(field.scale) / T(255);
    channels_[c].power = power * power;
    channels_[c].scale = T(2) * (scale * scale);
}

// The channels are restored before the bit rate is applied, because setBitrate raises the restored
// scale to the nominal one where it is lower.
template <typename T>
int CurrentDecoder<T>::applyKeyframe(const KeyframeBlock& keyframe, int format)
{
    for (int c = 0; c < 2; ++c) restoreChannel(c, keyframe.channels[c]);
    for (auto& predictor : predictors_) {
        if constexpr (Traits::kExtrapolate) predictor.reset();
    }
    const std::array<T, 1> none{};
    // No quadrature history is restored from the keyframe, so the ring is reloaded with no values,
    // and its position and count are then set to one past the predictor order.
    quadRing_.reload(none, 0);
    quadRing_.position = QuadPredictor::kOrder + 1;
    quadRing_.count = QuadPredictor::kOrder + 1;
    rate_.bitBudget = 0;
    rate_.streamFormat = format;
    if constexpr (Traits::kExtrapolate) {
        const bool plus = keyframe.shortFields;
        const bool vbr = plus && keyframe.vbr;
        const int32_t noise = vbr ? noiseLevelFromCode(keyframe.noiseCode) : 1;
        // A maximum rate of 0 falls back to the bit rate.
        const uint32_t maxRate = vbr && keyframe.maxRate >= 1 ? keyframe.maxRate : keyframe.bitRate;
        return setBitrate(keyframe.bitRate, plus, vbr, noise, maxRate);
    } else {
        rate_ = {false, false, 1, 320, format, std::clamp<uint32_t>(keyframe.bitRate, 320, 576), 0};
        for (Channel& channel : channels_) {
            channel.mode = modeForBitRate(rate_.bitRate);
            channel.stepFloor = T(0x1p-15);
        }
        // Both channels have the same mode, so the width of the first serves for both.
        return tables_->modes[channels_[0].mode].bitWidth;
    }
}

// The single-precision codec's bit-rate set-up (Encoder::setBitrate).
template <typename T>
int CurrentDecoder<T>::setBitrate(uint32_t bitRate, bool plus, bool vbr, int32_t noiseLevel, uint32_t maxRate)
{
    // Both rates are held between this limit and 1000, so a request of 100 becomes 160 in plus
    // mode and 320 otherwise.
    const uint32_t lowest = plus ? 160 : 320;
    uint32_t rate = std::min<uint32_t>(bitRate, 1000);
    if (rate <= lowest) rate = lowest;
    uint32_t maximum = std::min<uint32_t>(maxRate, 1000);
    if (maximum <= lowest) maximum = lowest;
    rate_.plusMode = plus;
    rate_.vbr = vbr;
    rate_.noiseLevel = noiseLevel;
    rate_.bitRate = rate;
    rate_.maxRate = maximum;
    const T scale = static_cast<T>(bitRateScale(rate, vbr));
    for (Channel& channel : channels_) {
        channel.mode = modeForBitRate(rate);
        channel.nominalScale = scale;
        channel.scale = std::max(channel.scale, scale);
        channel.stepFloor = vbr ? static_cast<T>(noiseLevel) * T(0x1p-15) : T(0x1p-15);
    }
    return tables_->modes[channels_[0].mode].bitWidth;
}

// Up to geometricStart the levels are uniform: the factor is the index itself and the interval one
// step. Above it the factor comes from the table with the sign of the index, and the interval is
// the distance to the next lower level times the step. The range check comes before the negation,
// which would overflow for the smallest int32_t. On failure factor and interval are left
// untouched.
template <typename T>
bool CurrentDecoder<T>::level(int mode, int32_t index, T& factor, T& interval, T step, std::string& error) const
{
    const QuantizerMode<T>& table = tables_->modes[mode];
    const int32_t top = table.levelCount - 1;
    if (index > top || index < -top) {
        error = "quantiser index outside its level table";
        return false;
    }
    const int32_t m = index < 0 ? -index : index;
    factor = static_cast<T>(index);
    interval = step;
    if (m > table.geometricStart) {
        factor = index < 0 ? -table.levels[m] : table.levels[m];
        interval = (table.levels[m] - Traits::lowerLevel(table.levels[m - 1])) * step;
    }
    return true;
}

// Decodes one main channel and returns the sum of its squared samples. n must not exceed 4096, the
// size of intervals_, and indices must hold n entries. A bad index clears ok, which ends the loop
// after this sample; if ok is already false on entry, nothing is decoded.
template <typename T>
float CurrentDecoder<T>::mainChannel(int c, const std::vector<int32_t>& indices, uint32_t n, std::vector<double>& out,
                                     std::string& error, bool& ok)
{
    MainRing& ring = rings_[c];
    MainPredictor& predictor = predictors_[c];
    Channel& channel = channels_[c];
    float energy = 0.0f;
    for (uint32_t i = 0; i < n && ok; ++i) {
        predictor.update(ring);
        const T p = limitPrediction(predictionSum<T, MainPredictor::kOrder>(predictor.coefficients(), ring), ring,
                                    Traits::kExtrapolate);
        // Uses the power left by the previous sample; the update below must stay after it, since
        // the encoder has to know the step before it has the residual.
        const T step = std::max(std::sqrt(channel.power) * channel.scale, channel.stepFloor);
        T factor = 0;
        ok = level(channel.mode, indices[i], factor, intervals_[c][i], step, error);
        const T r = factor * step;
        const T y = p + r;
        channel.power = (Traits::kNewPower * r) * r + channel.power * Traits::kOldPower;
        ring.push(y);
        energy = Traits::addEnergy(energy, y);
        out[i] = static_cast<double>(y);
    }
    return energy;
}

// A failure in the left channel skips the other two, as all three loops share ok.
template <typename T>
bool CurrentDecoder<T>::reconstruct(const BlockIndices& indices, uint32_t n, BlockReconstruction& out,
                                    std::string& error)
{
    out.left.assign(n, 0.0);
    out.right.assign(n, 0.0);
    out.quadrature.assign(n, 0.0);
    bool ok = true;
    const float leftEnergy = mainChannel(0, indices.left, n, out.left, error, ok);
    const float rightEnergy = mainChannel(1, indices.right, n, out.right, error, ok);
    for (uint32_t j = 0; j < n && ok; ++j) {
        quadPredictor_.update(quadRing_);
        const T p = limitPrediction(predictionSum<T, QuadPredictor::kOrder>(quadPredictor_.coefficients(), quadRing_),
                                    quadRing_, Traits::kExtrapolate);
        // The wider of the two main intervals at the same position sets the step, so the
        // quadrature channel is coded more coarsely where the main channels are.
        const T step = std::max(std::max(intervals_[0][j], intervals_[1][j]) / Traits::kQuadratureDivisor,
                                Traits::kQuadratureFloor);
        T factor = 0;
        T unused = 0;
        ok = level(kQuadratureMode, indices.quadrature[j], factor, unused, step, error);
        const T y = p + factor * step;
        quadRing_.push(y);
        out.quadrature[j] = static_cast<double>(y);
    }
    // Quadrature samples are left out of both the energy and its count.
    out.energy = leftEnergy + rightEnergy;
    out.energyCount = 2 * n;
    return ok;
}

// The rate feedback (Encoder::updateRate): the bits of the block against its
// allowance, carried in the budget, scale the step of both main channels by
// 2 to the excess bits per coded sample.
template <typename T>
void CurrentDecoder<T>::updateRate(uint64_t durationUs, int32_t bytes, uint32_t codedSamples, float energy,
                                   uint32_t energyCount)
{
    const uint32_t r = rate_.vbr ? rate_.maxRate : rate_.bitRate;
    // Rates are in kbit/s: 10000 microseconds at 320 allow 3200 bits.
    const int32_t a = static_cast<int32_t>(static_cast<uint32_t>(durationUs * r / 1000));
    const int32_t used = 8 * bytes;
    // Savings are capped at 10 ms worth of bits, 3200 at 320; debt has no cap here.
    int32_t budget = std::min(rate_.bitBudget + (a - used), static_cast<int32_t>(10 * r));
    int32_t target = used;
    if (rate_.streamFormat < 2) {
        rate_.bitBudget = budget;
        // With 3200 allowed, 4000 used and no earlier budget, the debt of 800 makes the target
        // 4800. Savings can lower the target to three quarters of the bits used at most.
        target = std::max((3 * used) / 4, used - budget);
    } else {
        if (rate_.vbr && budget > 0) budget = 0;
        rate_.bitBudget = budget;
        int32_t rest = budget;
        int32_t repaid = 0;
        // Debt is repaid in slices of up to one allowance, each at twice the share of the one
        // before. With a = 3200 and a budget of -8000 the slices give -100, -200 and -200, so the
        // target rises by 500. Savings fall wholly into the first slice and count for a 32nd.
        for (int divisor : {32, 16, 8, 4, 2}) {
            const int32_t slice = std::max(rest, -a);
            rest -= slice;
            repaid += slice / divisor;
        }
        if (budget > 0) target = used > a ? std::max(used - repaid, a) : used;
        if (budget < 0) target = used - repaid;
    }
    const float rms = std::sqrt(energy / static_cast<float>(std::max<uint32_t>(energyCount, 1)));
    // codedSamples must not be 0. An excess of 1600 bits over 1600 samples gives x = 1 and doubles
    // the scale.
    const T x = static_cast<T>(target - a) / static_cast<T>(codedSamples);
    // The scale shrinks by a quarter at most in one block, while growth beyond 6 counts twice: 8
    // becomes 10.
    T g = std::max(pow2(x), T(0.75));
    g = g + std::max(T(0), g - T(6));
    for (Channel& channel : channels_) {
        const T s = channel.scale;
        const T floor = channel.stepFloor;
        // The scale is left alone when it would not grow, the block is nearly silent and the step
        // already sits on its floor; otherwise silence would keep shrinking it block after block.
        const bool update = g > T(1) || rms >= 1e-4f || std::max(std::sqrt(channel.power) * s, floor) > floor;
        if (!update) continue;
        channel.scale = std::max(s * g, Traits::kExtrapolate ? channel.nominalScale : floor);
    }
}

// These match the extern declarations in the header; the member templates are defined only here,
// so another sample type needs its own line as well as its traits.
template class CurrentDecoder<double>;
template class CurrentDecoder<float>;

} // namespace test_decoder
