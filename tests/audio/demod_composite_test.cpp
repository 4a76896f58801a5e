#include "demod_run.h"
#include "log_capture.h"

#include "tools/composite_generator/composite_generator.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <numbers>
#include <random>

namespace {

constexpr std::size_t kSettled = 6144;  // the first two frames pull the loop in
constexpr std::size_t kLength = 192000;
constexpr double kGain = 0.8;

struct Signal {
    std::vector<float> left, right, quadrature, rds;
};

Signal silence()
{
    Signal s;
    s.left.assign(kLength, 0.0f);
    s.right.assign(kLength, 0.0f);
    s.quadrature.assign(kLength, 0.0f);
    s.rds.assign(kLength, 0.0f);
    return s;
}

std::vector<float> composite(const Signal& s, CompositeSettings settings = {})
{
    settings.audioGain = kGain;
    std::vector<float> x(kLength);
    CompositeGenerator generator(settings);
    generator.generate(s.left.data(), s.right.data(), s.quadrature.data(), s.rds.data(), x.data(), kLength);
    return x;
}

// A broadcast-like programme: different tones left and right, RDS data.
Signal programme()
{
    Signal s = silence();
    s.left = tone(1000.0, 0.6, 192000.0, kLength);
    s.right = tone(3100.0, 0.4, 192000.0, kLength, 0.7);
    s.rds = rdsBaseband({true, false, false, true, true, true, false, true, false, false, true}, 192000.0, kLength);
    return s;
}

class DemodComposite : public testing::Test {
protected:
    DemodOutputs run(const std::vector<float>& x) { return demodulate(log.config, x); }
    CapturedConfig log;
};

struct PilotCase {
    double frequency;
    double phaseTolerance;      // cycles
    double frequencyTolerance;  // Hz
};

// Measured and pinned. The loop alone holds a clean pilot to a few 1e-6
// cycles, but the pilot band-pass rebuilds even a steady tone only to about
// -47 dB (each frame's edges leak into the mask's steep skirts), and the loop's
// single-precision frequency cannot take up corrections finer than its last
// bit: 7e-5 cycles and 0.07 Hz at 19 kHz, about 4e-4 cycles and 0.25 Hz at
// 18950 and 19050 Hz.
const PilotCase kPilotCases[] = {
    {19000.0, 1e-4, 0.1},
    {18950.0, 5e-4, 0.3},
    {19050.0, 5e-4, 0.3},
};

TEST_F(DemodComposite, PilotPhaseAndFrequencyLockAcrossTheCaptureRange)
{
    for (const PilotCase& c : kPilotCases) {
        double worstCycles = 0.0;
        double worstHz = 0.0;
        for (const double start : {0.0, 2.0, 4.5}) {
            CompositeSettings settings;
            settings.pilotFrequency = c.frequency;
            settings.pilotStartPhase = start;
            const DemodOutputs out = run(composite(programme(), settings));
            CompositeGenerator reference(settings);
            for (std::size_t n = kSettled; n < out.pilotPhase.size(); ++n) {
                double error = double(out.pilotPhase[n]) - reference.pilotCycles(n + 1);
                error -= std::round(error);
                worstCycles = std::max(worstCycles, std::abs(error));
            }
            for (std::size_t frame = 2; frame < out.pilotFrequency.size(); ++frame) {
                const double hz = out.pilotFrequency[frame] * 192000.0 / (2.0 * std::numbers::pi);
                worstHz = std::max(worstHz, std::abs(hz - c.frequency));
            }
        }
        std::printf("pilot %.0f Hz: worst phase error %.2e cycles, worst frequency error %.4f Hz\n", c.frequency,
                    worstCycles, worstHz);
        EXPECT_LT(worstCycles, c.phaseTolerance) << c.frequency;
        EXPECT_LT(worstHz, c.frequencyTolerance) << c.frequency;
    }
}

TEST_F(DemodComposite, PilotLevelFollowsThePilotAmplitude)
{
    const DemodOutputs out = run(composite(programme()));
    EXPECT_NEAR(std::sqrt(2.0 * out.pilotPower) / 0.18, 0.5, 0.005);
}

// One channel at a time: the other channel's output holds only crosstalk.
TEST_F(DemodComposite, GainAndSeparationOverTheAudioBand)
{
    const double separationAt1k = 60.0;
    const double separationAt15k = 50.0;
    for (const double frequency : {50.0, 100.0, 1000.0, 5000.0, 10000.0, 15000.0}) {
        for (const bool leftChannel : {true, false}) {
            Signal s = silence();
            (leftChannel ? s.left : s.right) = tone(frequency, 0.5, 192000.0, kLength, 0.3);
            const DemodOutputs out = run(composite(s));
            const std::vector<float>& wanted = leftChannel ? out.left : out.right;
            const std::vector<float>& other = leftChannel ? out.right : out.left;
            const double gainDb = decibels(toneAmplitude(wanted, frequency, kSettled, wanted.size()) / (kGain * 0.5));
            const double separationDb = -decibels(toneAmplitude(other, frequency, kSettled, other.size())
                                                  / toneAmplitude(wanted, frequency, kSettled, wanted.size()));
            std::printf("%s %6.0f Hz: gain %+.5f dB, separation %.1f dB\n", leftChannel ? "left " : "right", frequency,
                        gainDb, separationDb);
            EXPECT_NEAR(gainDb, 0.0, 0.01) << frequency;
            if (frequency <= 1000.0) {
                EXPECT_GT(separationDb, separationAt1k) << frequency;
            }
            EXPECT_GT(separationDb, separationAt15k) << frequency;
        }
    }
}

TEST_F(DemodComposite, QuadratureStaysQuietForStereoAndCarriesACosineComponent)
{
    const Signal stereo = programme();
    const DemodOutputs plain = run(composite(stereo));
    std::vector<float> difference(kLength);
    for (std::size_t n = 0; n < kLength; ++n) difference[n] = float(kGain * (stereo.left[n] - stereo.right[n]) / 2.0);
    const std::size_t end = plain.quadrature.size();
    const double quietDb = decibels(rms(plain.quadrature, kSettled, end) / rms(difference, kSettled, end));
    std::printf("quadrature of a stereo programme: %.1f dB below the difference signal\n", -quietDb);
    EXPECT_LT(quietDb, -50.0);

    Signal withQuadrature = stereo;
    withQuadrature.quadrature = tone(2500.0, 0.2, 192000.0, kLength);
    const DemodOutputs out = run(composite(withQuadrature));
    const double quadratureDb = decibels(toneAmplitude(out.quadrature, 2500.0, kSettled, end) / (kGain * 0.2));
    EXPECT_NEAR(quadratureDb, 0.0, 0.1);
    EXPECT_LT(decibels(toneAmplitude(out.left, 2500.0, kSettled, end) / (kGain * 0.2)), -50.0);
}

TEST_F(DemodComposite, RdsComesOutAtHalfAmplitudeOnTheChosenPhase)
{
    for (const bool onCosine : {false, true}) {
        const Signal s = programme();
        CompositeSettings settings;
        settings.rdsOnCosine = onCosine;
        const DemodOutputs out = run(composite(s, settings));
        std::vector<float> expected(kLength);
        for (std::size_t n = 0; n < kLength; ++n) expected[n] = float(settings.rdsAmplitude * s.rds[n] / 2.0);
        const std::size_t end = out.rds.size();
        std::vector<float> error(end);
        for (std::size_t n = 0; n < end; ++n) error[n] = out.rds[n] - expected[n];
        const double amplitudeRatio = rms(out.rds, kSettled, end) / rms(expected, kSettled, end);
        const double errorDb = decibels(rms(error, kSettled, end) / rms(expected, kSettled, end));
        std::printf("RDS on %s: amplitude ratio %.5f, error %.1f dB\n", onCosine ? "cosine" : "sine", amplitudeRatio,
                    errorDb);
        EXPECT_NEAR(amplitudeRatio, 1.0, 0.01);
        EXPECT_LT(errorDb, -30.0);
        for (std::size_t frame = 1; frame < out.rdsOnCosine.size(); ++frame)
            ASSERT_EQ(out.rdsOnCosine[frame], onCosine) << "frame " << frame;
    }
}

TEST_F(DemodComposite, CompositeSamplesPassUnchangedBesideTheirOutputs)
{
    const std::vector<float> x = composite(programme());
    const DemodOutputs out = run(x);
    ASSERT_EQ(out.composite.size(), (kLength - 1024) / 3072 * 3072);
    for (std::size_t n = 0; n < out.composite.size(); ++n) ASSERT_EQ(out.composite[n], x[n]) << n;
}

// The RDS of the programme at 4 % injection, its carrier at a phase (degrees
// against the pilot's third harmonic) that changes at the given seconds, in
// white noise of 0.09 rms (about -21 dB against full scale, where a receiver
// begins to lose blocks).
std::vector<float> noisyRds(std::size_t seconds, const std::vector<std::pair<double, double>>& phases)
{
    const std::size_t length = seconds * 192000;
    const std::vector<float> left = tone(1000.0, 0.6, 192000.0, length);
    const std::vector<float> right = tone(3100.0, 0.4, 192000.0, length, 0.7);
    const std::vector<float> rds =
        rdsBaseband({true, false, false, true, true, true, false, true, false, false, true}, 192000.0, length);
    std::vector<float> x(length);
    for (const auto& [from, degrees] : phases) {
        CompositeSettings settings;
        settings.audioGain = kGain;
        settings.rdsAmplitude = 0.04;
        settings.rdsPhase = degrees * std::numbers::pi / 180.0;
        // Every piece is generated from sample 0, so the pilot runs on unbroken across the changes.
        std::vector<float> piece(length);
        CompositeGenerator(settings).generate(left.data(), right.data(), nullptr, rds.data(), piece.data(), length);
        const auto first = static_cast<std::size_t>(from * 192000.0);
        std::copy(piece.begin() + static_cast<std::ptrdiff_t>(first), piece.end(),
                  x.begin() + static_cast<std::ptrdiff_t>(first));
    }
    std::mt19937 random(7);
    std::normal_distribution<float> noise(0.0f, 0.09f);
    for (float& sample : x) sample += noise(random);
    return x;
}

int flips(const std::vector<bool>& flags)
{
    int n = 0;
    for (std::size_t frame = 1; frame < flags.size(); ++frame) n += flags[frame] != flags[frame - 1];
    return n;
}

// Both products hold the same RDS energy; the noise must not make receivers
// put the RDS back on the other phase every few frames.
TEST_F(DemodComposite, RdsCarrierChoiceHoldsAt45DegreesInNoise)
{
    for (const double degrees : {45.0, 135.0}) {
        const DemodOutputs out = run(noisyRds(8, {{0.0, degrees}}));
        ASSERT_GT(out.rdsOnCosine.size(), 400u);
        std::printf("%.0f degrees: %d changes of the RDS carrier choice in %zu frames\n", degrees,
                    flips(out.rdsOnCosine), out.rdsOnCosine.size());
        EXPECT_LE(flips(out.rdsOnCosine), 1) << degrees;
    }
}

// A real change of the carrier's phase, in the same noise, is followed
// within half a second (31 frames) and then held.
TEST_F(DemodComposite, RdsCarrierChoiceFollowsAChangeOfPhaseInNoise)
{
    constexpr std::size_t kFramesPerSecond = 62;
    const DemodOutputs out = run(noisyRds(9, {{0.0, 10.0}, {3.0, 80.0}, {6.0, -170.0}}));
    ASSERT_GT(out.rdsOnCosine.size(), 8 * kFramesPerSecond);
    const auto heldFrom = [&out](std::size_t first, std::size_t end, bool onCosine) {
        for (std::size_t frame = first; frame < end && frame < out.rdsOnCosine.size(); ++frame)
            if (out.rdsOnCosine[frame] != onCosine) return false;
        return true;
    };
    EXPECT_TRUE(heldFrom(1, 3 * kFramesPerSecond, false));
    EXPECT_TRUE(heldFrom(3 * kFramesPerSecond + 31, 6 * kFramesPerSecond, true));
    EXPECT_TRUE(heldFrom(6 * kFramesPerSecond + 31, out.rdsOnCosine.size(), false)) << "-170 is on the sine";
    EXPECT_EQ(flips(out.rdsOnCosine), 2);
}

} // namespace
