#include "tools/composite_generator/composite_generator.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

constexpr double kTwoPi = 2.0 * std::numbers::pi;
constexpr double kRdsBitRate = 1187.5;

// The RDS data-shaping pulse: the inverse transform of cos(pi f T / 4) for
// |f| < 2/T, T being the bit length:
// cos(4 pi t / T) / (2 pi) * (-T/4) / (t^2 - T^2/64).
double shapingPulse(double t, double bitLength)
{
    double denominator = t * t - bitLength * bitLength / 64.0;
    if (std::abs(denominator) < 1e-18) {
        // A removable singularity: step just beside it.
        t += 1e-9;
        denominator = t * t - bitLength * bitLength / 64.0;
    }
    return std::cos(4.0 * std::numbers::pi * t / bitLength) / kTwoPi * (-bitLength / 4.0) / denominator;
}

} // namespace

CompositeGenerator::CompositeGenerator(const CompositeSettings& settings)
    : settings_(settings)
{
}

double CompositeGenerator::pilotCycles(uint64_t sample) const
{
    const double cycles = settings_.pilotFrequency * double(sample) / settings_.sampleRate
        + settings_.pilotStartPhase / kTwoPi;
    return cycles - std::floor(cycles);
}

void CompositeGenerator::generate(const float* left, const float* right, const float* quadrature, const float* rds,
                                  float* composite, std::size_t count)
{
    for (std::size_t i = 0; i < count; ++i, ++sample_) {
        const double t = kTwoPi * pilotCycles(sample_);
        const double l = left[i];
        const double r = right[i];
        const double q = quadrature != nullptr ? quadrature[i] : 0.0;
        const double d = rds != nullptr ? rds[i] : 0.0;
        const double audio = (l + r) / 2.0 + (l - r) / 2.0 * std::sin(2.0 * t) + q * std::cos(2.0 * t);
        const double rdsAngle = 3.0 * t + settings_.rdsPhase;
        const double rdsCarrier = settings_.rdsOnCosine ? std::cos(rdsAngle) : std::sin(rdsAngle);
        composite[i] = static_cast<float>(settings_.audioGain * audio + settings_.pilotAmplitude * std::sin(t)
                                          + settings_.rdsAmplitude * d * rdsCarrier);
    }
}

std::vector<float> rdsBaseband(const std::vector<bool>& bits, double sampleRate, std::size_t count)
{
    std::vector<float> baseband(count, 0.0f);
    if (bits.empty()) return baseband;
    const double bitLength = 1.0 / kRdsBitRate;
    const double reach = 4.0 * bitLength;  // the pulse is truncated beyond four bits
    const std::size_t bitCount = static_cast<std::size_t>(double(count) / sampleRate / bitLength) + 8;

    // Differential coding, then a biphase symbol per bit: an impulse of the
    // coded sign at the bit's start and its opposite half a bit later.
    bool coded = false;
    std::vector<double> impulseTimes;
    std::vector<double> impulseSigns;
    for (std::size_t b = 0; b < bitCount; ++b) {
        coded = coded != bits[b % bits.size()];
        const double sign = coded ? 1.0 : -1.0;
        const double start = (double(b) - 4.0) * bitLength;
        impulseTimes.push_back(start);
        impulseSigns.push_back(sign);
        impulseTimes.push_back(start + bitLength / 2.0);
        impulseSigns.push_back(-sign);
    }
    // Scaled so that one biphase symbol on its own peaks at 1.
    double peak = 0.0;
    for (double t = -2.0 * bitLength; t <= 2.0 * bitLength; t += 1.0 / sampleRate)
        peak = std::max(peak, std::abs(shapingPulse(t, bitLength) - shapingPulse(t - bitLength / 2.0, bitLength)));
    std::size_t first = 0;
    for (std::size_t n = 0; n < count; ++n) {
        const double t = double(n) / sampleRate;
        while (first < impulseTimes.size() && impulseTimes[first] < t - reach) ++first;
        double value = 0.0;
        for (std::size_t k = first; k < impulseTimes.size() && impulseTimes[k] <= t + reach; ++k)
            value += impulseSigns[k] * shapingPulse(t - impulseTimes[k], bitLength);
        baseband[n] = static_cast<float>(value / peak);
    }
    return baseband;
}

std::vector<float> tone(double frequency, double amplitude, double sampleRate, std::size_t count, double phase)
{
    std::vector<float> samples(count);
    for (std::size_t n = 0; n < count; ++n)
        samples[n] = static_cast<float>(amplitude * std::sin(kTwoPi * frequency * double(n) / sampleRate + phase));
    return samples;
}
