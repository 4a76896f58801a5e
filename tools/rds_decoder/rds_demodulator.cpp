#include "tools/rds_decoder/rds_demodulator.h"

#include <cmath>
#include <complex>
#include <numbers>

namespace {

using Complex = std::complex<double>;

constexpr double kTwoPi = 2.0 * std::numbers::pi;
constexpr double kPilotFrequency = 19000.0;
constexpr double kBitRate = kPilotFrequency / 16.0;
constexpr double kPilotTimeConstant = 0.005;  // seconds
constexpr unsigned kDecimation = 8;
constexpr unsigned kTaps = 385;
constexpr double kCutoff = 3400.0;            // Hz: the RDS band with room for the filter's skirt
constexpr unsigned kPhaseSteps = 64;
// The bit clock may be off the sample clock by a generator's or a sound
// card's crystal: bit lengths up to 150 ppm either side are tried.
constexpr int kRateSteps = 6;
constexpr double kRateStep = 25e-6;

// The composite times the conjugate 57 kHz carrier. The pilot phasor is the
// composite mixed with 19 kHz and low-passed; cubing its direction gives the
// RDS carrier's phase up to a constant that project() removes.
std::vector<Complex> mixToBaseband(const std::vector<float>& composite, double sampleRate)
{
    std::vector<Complex> mixed(composite.size());
    const double alpha = 1.0 / (kPilotTimeConstant * sampleRate);
    Complex pilot{0.0, 0.0};
    for (std::size_t n = 0; n < composite.size(); ++n) {
        const double cycles = kPilotFrequency * double(n) / sampleRate;
        const Complex nominal = std::polar(1.0, kTwoPi * (cycles - std::floor(cycles)));
        pilot += alpha * (double(composite[n]) * std::conj(nominal) - pilot);
        const double size = std::abs(pilot);
        const Complex locked = size > 0.0 ? pilot / size : Complex{1.0, 0.0};
        const Complex carrier = std::pow(nominal * locked, 3);
        mixed[n] = double(composite[n]) * std::conj(carrier);
    }
    return mixed;
}

std::vector<double> lowPassTaps(double sampleRate)
{
    std::vector<double> taps(kTaps);
    double sum = 0.0;
    const double middle = (kTaps - 1) / 2.0;
    for (unsigned k = 0; k < kTaps; ++k) {
        const double t = double(k) - middle;
        const double sinc = t == 0.0 ? 1.0 : std::sin(kTwoPi * kCutoff / sampleRate * t) / (kTwoPi * kCutoff / sampleRate * t);
        const double window = 0.42 - 0.5 * std::cos(kTwoPi * k / (kTaps - 1)) + 0.08 * std::cos(2.0 * kTwoPi * k / (kTaps - 1));
        taps[k] = sinc * window;
        sum += taps[k];
    }
    for (double& tap : taps) tap /= sum;
    return taps;
}

std::vector<Complex> lowPassDecimate(const std::vector<Complex>& input, double sampleRate)
{
    const std::vector<double> taps = lowPassTaps(sampleRate);
    std::vector<Complex> output;
    for (std::size_t start = 0; start + kTaps <= input.size(); start += kDecimation) {
        Complex sum{0.0, 0.0};
        for (unsigned k = 0; k < kTaps; ++k) sum += taps[k] * input[start + k];
        output.push_back(sum);
    }
    return output;
}

// The real baseband along the RDS axis: the carrier's constant phase is where
// the squared samples (blind to the data's sign) point.
std::vector<double> project(const std::vector<Complex>& baseband)
{
    Complex squares{0.0, 0.0};
    for (const Complex& b : baseband) squares += b * b;
    const Complex axis = std::polar(1.0, -std::arg(squares) / 2.0);
    std::vector<double> projected(baseband.size());
    for (std::size_t n = 0; n < baseband.size(); ++n) projected[n] = std::real(baseband[n] * axis);
    return projected;
}

// running[n] is the sum of the first n samples, so that any stretch sums in one step.
std::vector<double> runningSums(const std::vector<double>& samples)
{
    std::vector<double> running(samples.size() + 1, 0.0);
    for (std::size_t n = 0; n < samples.size(); ++n) running[n + 1] = running[n] + samples[n];
    return running;
}

double sumOver(const std::vector<double>& running, double from, double to)
{
    return running[static_cast<std::size_t>(std::lround(to))] - running[static_cast<std::size_t>(std::lround(from))];
}

std::vector<double> symbolValues(const std::vector<double>& running, double samplesPerBit, double phase)
{
    std::vector<double> values;
    const double samples = double(running.size() - 1);
    for (double start = phase; start + samplesPerBit < samples; start += samplesPerBit) {
        const double middle = start + samplesPerBit / 2.0;
        values.push_back(sumOver(running, start, middle) - sumOver(running, middle, start + samplesPerBit));
    }
    return values;
}

double strength(const std::vector<double>& values)
{
    double sum = 0.0;
    for (double v : values) sum += std::abs(v);
    return sum;
}

} // namespace

std::vector<bool> demodulateRdsSymbols(const std::vector<float>& composite, double sampleRate)
{
    const std::vector<double> running = runningSums(project(lowPassDecimate(mixToBaseband(composite, sampleRate), sampleRate)));
    std::vector<double> best;
    double bestStrength = 0.0;
    for (int rateStep = -kRateSteps; rateStep <= kRateSteps; ++rateStep) {
        const double samplesPerBit = sampleRate / kDecimation / kBitRate * (1.0 + kRateStep * rateStep);
        for (unsigned step = 0; step < kPhaseSteps; ++step) {
            std::vector<double> values = symbolValues(running, samplesPerBit, samplesPerBit * step / kPhaseSteps);
            // Per symbol, so that a shorter bit length's extra symbol does not count.
            const double perSymbol = values.empty() ? 0.0 : strength(values) / double(values.size());
            if (perSymbol > bestStrength) {
                bestStrength = perSymbol;
                best = std::move(values);
            }
        }
    }
    std::vector<bool> symbols;
    symbols.reserve(best.size());
    for (double v : best) symbols.push_back(v > 0.0);
    return symbols;
}
