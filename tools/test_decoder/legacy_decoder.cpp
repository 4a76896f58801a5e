/*
 * Rebuilds samples from quantiser indices by adding a scaled table level to a prediction made from
 * earlier output. A keyframe has to be applied first: it sets the histories, powers, scales and
 * the level table. Then reconstruct() decodes a block with these scales, and updateRate() moves
 * them for the next block using the block's size and energy. Since each sample feeds later
 * predictions and steps, a single deviation in arithmetic or order carries on until the next
 * keyframe.
 */
#include "tools/test_decoder/legacy_decoder.h"

#include <algorithm>
#include <cmath>

namespace test_decoder {

namespace {

// The window values of the legacy codec: stored data, used exactly as listed.
constexpr std::array<double, 16> kMainWindow{
    0.08695652173913043, 0.12642491252525995, 0.2380056122074956,  0.40240529503511346,
    0.5911977976236654,  0.7717391576455986,  0.9128121370854585,  0.9900239161823106,
    0.9900238889714945,  0.9128120826638263,  0.7717390896185584,  0.5911977193925692,
    0.40240522700807324, 0.23800553057504736, 0.12642485810362775, 0.08695652173913043};
constexpr std::array<double, 6> kQuadratureWindow{0.08695652173913043, 0.40240529503511346, 0.9128121370854585,
                                                  0.9128120826638263,  0.40240522700807324, 0.08695652173913043};
constexpr double kMainNormalisation = 0.0625;
constexpr double kQuadratureNormalisation = 0.16666666666666666;
constexpr double kStepFloor = 0x1p-15;
constexpr double kQuadratureDivisor = static_cast<double>(1.4142f);
constexpr double kByteScale = 0.00392156862745098; // 1/255
constexpr int kLargestExponent = 7;                // T = 128, within the coder's node pool
constexpr std::size_t kLevelCapacity = 4096;

// Levels rise by 1 up to t and then by the factor 1 + 1/t. For t = 2 they start 0, 1, 2, 3, 4.5,
// 6.75; the table ends before the first level above 65536.
std::vector<double> levelTable(int t)
{
    const double turnover = t;
    std::vector<double> levels{0.0};
    for (double level = 0.0; levels.size() < kLevelCapacity;) {
        level = level < turnover ? level + 1.0 : level + level / turnover;
        if (level > 65536.0) break;
        levels.push_back(level);
    }
    return levels;
}

// Smallest width that can number count values: 18 levels need 5 bits, since 16 is too few.
int bitsFor(std::size_t count)
{
    int b = 0;
    while ((std::size_t{1} << b) < count) ++b;
    return b;
}

} // namespace

int legacyTurnoverExponent(int32_t bitRateKbps)
{
    // The cast truncates toward zero: 128 gives 1.5 and so 1, 64 gives 0, and a rate of 0 gives
    // -0.5 and so also 0. The largest rate that still yields 7 is 543.
    return static_cast<int>(static_cast<double>(static_cast<float>(bitRateKbps - 64)) * 0.015625 + 0.5);
}

std::optional<int> LegacyDecoder::applyKeyframe(const KeyframeBlock& keyframe, std::string& error)
{
    const int exponent = legacyTurnoverExponent(static_cast<int32_t>(keyframe.bitRate));
    if (exponent < 0 || exponent > kLargestExponent) {
        error = "legacy bit rate beyond the legacy coder's turnover point";
        return {};
    }
    for (int c = 0; c < 2; ++c) {
        const KeyframeChannel& field = keyframe.channels[c];
        // Maps the byte onto -1 up to just below 1: 0 gives -1, 128 gives 0, 255 gives 0.9921875.
        for (int j = 0; j < 16; ++j) histories_[c].values[j] = (static_cast<int>(field.history[j]) - 128) * 0.0078125;
        // Index 0 holds the oldest sample because the keyframe lists them oldest first, so it is
        // the first to be replaced.
        histories_[c].position = 0;
        power_[c] = static_cast<double>(field.power) * kByteScale * 0.05;
        // The byte covers 0 to 8 before squaring, so the scale starts between 0 and 64.
        const double s = static_cast<double>(field.scale) * 8.0 * kByteScale;
        scale_[c] = s * s;
    }
    // The keyframe block has no fields for the quadrature history or the bit debt, so both restart
    // from zero.
    quadrature_ = {};
    bitDebt_ = 0;
    bitRate_ = static_cast<int32_t>(keyframe.bitRate);
    turnoverPoint_ = 1 << exponent;
    levels_ = levelTable(turnoverPoint_);
    return bitsFor(levels_.size());
}

// Linear prediction by the Levinson-Durbin recursion: window the history, take its
// autocorrelation, derive the coefficients for each order up to N - 1 and apply the order with the
// smallest remaining error.
template <std::size_t N>
double LegacyDecoder::predict(const History<N>& history, const std::array<double, N>& window,
                              double normalisation) const
{
    constexpr int n = static_cast<int>(N);
    std::array<double, N> windowed{};
    // Starting at position makes j run from the oldest value to the newest, wherever the ring
    // currently begins.
    for (int j = 0; j < n; ++j) windowed[j] = history.values[(history.position + j) % n] * window[j];
    std::array<double, N> r{};
    for (int k = 0; k < n; ++k) {
        double sum = 0.0;
        for (int j = 0; j <= n - 1 - k; ++j) sum = sum + windowed[j] * windowed[j + k];
        r[k] = sum * normalisation;
    }
    std::array<std::array<double, N>, N> a{};
    std::array<double, N> error{};
    error[0] = r[0];
    for (int m = 0; m < n - 1; ++m) {
        double acc = 0.0;
        for (int j = 1; j <= m; ++j) acc = acc + a[m][j] * r[m + 1 - j];
        // The tiny addend keeps an all-zero history from dividing 0 by 0; kappa is then 0 and so
        // is the prediction.
        const double kappa = (r[m + 1] - acc) / (error[m] + 0x1p-1022);
        for (int j = 1; j <= m; ++j) a[m + 1][j] = a[m][j] - kappa * a[m][m + 1 - j];
        a[m + 1][m + 1] = kappa;
        error[m + 1] = (1.0 - kappa * kappa) * error[m];
    }
    int order = 0;
    // The strict comparison keeps the lower order when two errors are equal.
    for (int m = 1; m < n; ++m)
        if (error[m] < error[order]) order = m;
    double prediction = 0.0;
    // Here j counts back in time: 1 is the newest value, just before position. The term for j = 0
    // adds nothing, as a[order][0] stays 0. Adding n keeps the index from going negative before
    // the modulo.
    for (int j = 0; j <= order; ++j) prediction = prediction + a[order][j] * history.values[(history.position - j + n) % n];
    return std::max(-1.5, std::min(1.5, prediction));
}

bool LegacyDecoder::levelOf(int32_t index, double step, double& value, std::string& error) const
{
    const int32_t top = static_cast<int32_t>(levels_.size()) - 1;
    // Checked before the lookup because the index comes from the stream and an escape can carry
    // more than the table holds.
    if (index > top || index < -top) {
        error = "legacy quantiser index outside its level table";
        return false;
    }
    value = index < 0 ? -(levels_[-index] * step) : levels_[index] * step;
    return true;
}

// The block length n may be at most 4096, the size of steps_, and each index vector must hold n
// values. When this returns false, the samples decoded so far have already changed the histories
// and powers; applyKeyframe() sets them anew.
bool LegacyDecoder::reconstruct(const BlockIndices& indices, uint32_t n, BlockReconstruction& out, std::string& error)
{
    out.left.assign(n, 0.0);
    out.right.assign(n, 0.0);
    out.quadrature.assign(n, 0.0);
    const double turnover = turnoverPoint_;
    float energy = 0.0f;
    const std::vector<int32_t>* channelIndices[2] = {&indices.left, &indices.right};
    std::vector<double>* channelOut[2] = {&out.left, &out.right};
    for (int c = 0; c < 2; ++c) {
        History<16>& history = histories_[c];
        for (uint32_t i = 0; i < n; ++i) {
            const double prediction = predict(history, kMainWindow, kMainNormalisation);
            // The step depends only on state from before this sample, so it is known before the
            // index is applied. The floor keeps it above zero when scale or power is 0.
            const double step = std::max(kStepFloor, (scale_[c] * std::sqrt(power_[c])) / turnover);
            double e = 0.0;
            if (!levelOf((*channelIndices[c])[i], step, e, error)) return false;
            const double y = prediction + e;
            // Running mean of the squared quantised residual, one tenth new to nine tenths old. It
            // must follow the step calculation, which uses the old power.
            power_[c] = (0.1 * e) * e + 0.9 * power_[c];
            steps_[c][i] = step;
            history.values[history.position] = y;
            history.position = (history.position + 1) % 16;
            // The sum is rounded to single precision after each sample, so adding all of left
            // before right is part of the result.
            energy = static_cast<float>(static_cast<double>(energy) + y * y);
            (*channelOut[c])[i] = y;
        }
    }
    // Quadrature runs after both main channels because its step comes from the larger of their two
    // steps at the same sample. It has no power or scale of its own.
    for (uint32_t i = 0; i < n; ++i) {
        const double prediction = predict(quadrature_, kQuadratureWindow, kQuadratureNormalisation);
        const double step = std::max(std::max(steps_[0][i], steps_[1][i]) / kQuadratureDivisor, 0.02);
        double e = 0.0;
        if (!levelOf(indices.quadrature[i], step, e, error)) return false;
        const double y = prediction + e;
        quadrature_.values[quadrature_.position] = y;
        quadrature_.position = (quadrature_.position + 1) % 6;
        out.quadrature[i] = y;
    }
    out.energy = energy;
    // Left and right both went into the energy, quadrature did not.
    out.energyCount = 2 * n;
    return true;
}

// The legacy rate feedback: a bit debt carried from block to block (credit at
// most ten milliseconds of the rate) moves both quality scales. A block with no
// bit allowance (a rate of 0, or a block too short for one bit) leaves the
// state alone, as the encoder does: the scales would otherwise become infinite.
void LegacyDecoder::updateRate(uint64_t durationUs, int32_t bytes, float energy, uint32_t energyCount)
{
    // Microseconds times kbit/s over 1000 gives bits: 10000 us at 128 kbit/s allow 1280.
    const auto budget = static_cast<uint32_t>(static_cast<int64_t>(durationUs) * bitRate_ / 1000);
    if (budget == 0) return;
    const uint32_t used = static_cast<uint32_t>(bytes) * 8u;
    const int64_t debt = int64_t{bitDebt_} + used - budget;
    bitDebt_ = static_cast<int32_t>(std::max<int64_t>(static_cast<int32_t>(static_cast<uint32_t>(debt)),
                                                      -10 * int64_t{bitRate_}));
    const int64_t usedBits = used;
    // The debt already includes this block. Against a budget of 1280 with no earlier debt, 1600
    // used bits leave a debt of 320 and count as 1920. With 800 used the credit is 480, but the
    // floor of three quarters makes it 600 and not 320.
    const int64_t effective = std::max(usedBits + std::max<int64_t>(bitDebt_, -usedBits), 3 * (usedBits / 4));
    const float rms = std::sqrt(energy / static_cast<float>(energyCount));
    const double ratio = static_cast<double>(effective) / static_cast<double>(budget);
    for (int c = 0; c < 2; ++c) {
        // At or over budget the scale grows by ratio - 1, so 1920 of 1280 adds 0.5. Under budget
        // it falls by half of 1 - ratio, so 600 of 1280 takes off about 0.27, but not below 0. A
        // nearly silent block does not lower it.
        if (effective >= budget)
            scale_[c] = 0.5 * scale_[c] + 0.5 * (scale_[c] + 2.0 * (ratio - 1.0));
        else if (static_cast<double>(rms) >= 0.0001)
            scale_[c] = std::max(0.0, 0.5 * scale_[c] + 0.5 * (scale_[c] - (1.0 - ratio)));
    }
}

} // namespace test_decoder
