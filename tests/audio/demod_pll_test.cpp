/*
 * Exercises the pilot loop alone, with synthetic sines in place of the demodulator's filtered
 * pilot. Each call of track advances the loop sample by sample, writes the phase of the current
 * sample to the second buffer and overwrites the input with the phase one sample ahead, both in
 * cycles from 0 up to 1. Phase, frequency, pilot power and sample history stay in the object
 * between calls, so a signal can be fed in pieces. The tests pin single steps, the frequency
 * limits, recovery from bad input and the accuracy of the lock.
 */
#include "audio/demod/band_mask.h"
#include "audio/demod/pilot_pll.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

namespace {

constexpr double kRate = 192000.0;

// Sets the one value that depends on the sample rate; the rest keeps its initial state. The rate
// given here has to agree with kRate, from which the test pilots are made.
PilotPll configuredLoop()
{
    PilotPll pll;
    pll.quadratureScale = pilotQuadratureScale(192000);
    return pll;
}

// A pilot A sin(2 pi f n / rate + start).
std::vector<float> pilot(double frequency, double amplitude, double start, std::size_t count)
{
    std::vector<float> samples(count);
    // The angle is computed afresh from n and not summed up, so no rounding error builds up over a
    // long signal.
    for (std::size_t n = 0; n < count; ++n)
        samples[n] = static_cast<float>(amplitude * std::sin(2.0 * std::numbers::pi * frequency * double(n) / kRate + start));
    return samples;
}

// The distance between a phase in cycles and the pilot's sine phase at sample n.
double cycleError(float cycles, double frequency, double start, double n)
{
    const double expected = frequency * n / kRate + start / (2.0 * std::numbers::pi);
    // Only the fraction of the expected phase counts: by sample 9216 a 19 kHz pilot has run
    // through 912 whole cycles.
    double difference = double(cycles) - (expected - std::floor(expected));
    // Takes the shorter way round the circle: 0.99 against 0.01 gives 0.98, less 1 is -0.02, an
    // error of 0.02 and not 0.98.
    difference -= std::round(difference);
    return std::abs(difference);
}

TEST(DemodPilotPll, FirstStepStartsFromTheLowerFrequencyLimit)
{
    PilotPll pll = configuredLoop();
    float sample = 0.09f;
    float carrierPhase = 0.0f;
    pll.track(&sample, &carrierPhase, 1);
    EXPECT_EQ(pll.frequency, pll.minFrequency);
    EXPECT_FLOAT_EQ(pll.phase, 0.58904862f);
    // The lower limit is 18 kHz, or 18000 / 192000 = 0.09375 cycles a sample. One step from phase
    // zero gives this value, and the phase one sample ahead, left in the input buffer, is twice
    // that.
    EXPECT_FLOAT_EQ(carrierPhase, 0.09375f);
    EXPECT_FLOAT_EQ(sample, 0.1875f);
    EXPECT_EQ(pll.pilotHistory[0], 0.0f);
    EXPECT_EQ(pll.pilotHistory[1], 0.09f);
    // The power is a running mean of the squared samples: 0.0081 is 0.09 * 0.09 and enters with a
    // weight of 0.0001.
    EXPECT_FLOAT_EQ(pll.pilotPower, 0.00405f * 0.9999f + 0.0081f * 0.0001f);
}

TEST(DemodPilotPll, PhaseCrossingPiWrapsOnce)
{
    PilotPll pll = configuredLoop();
    pll.phase = 3.1f;
    pll.frequency = 0.6f;
    float sample = 0.0f;
    float carrierPhase = 0.0f;
    pll.track(&sample, &carrierPhase, 1);
    // 3.7 lies beyond pi, so one full turn comes off and leaves about -2.58. The loop's phase may
    // thus be negative, while the output in cycles must not be: -0.41 has to come out as 0.59.
    EXPECT_EQ(pll.phase, (3.1f + 0.6f) - 6.2831855f);
    EXPECT_GE(carrierPhase, 0.0f);
    EXPECT_LT(carrierPhase, 1.0f);
}

TEST(DemodPilotPll, SilenceDrivesTheFrequencyToItsUpperLimit)
{
    PilotPll pll = configuredLoop();
    std::vector<float> samples(3072, 0.0f);
    std::vector<float> carrierPhase(3072);
    pll.track(samples.data(), carrierPhase.data(), 3072);
    EXPECT_EQ(pll.frequency, pll.maxFrequency);
    // Zero samples only let the power decay: 0.00405 * 0.9999^3072 is about 0.0029787.
    EXPECT_NEAR(pll.pilotPower, 0.0029787f, 1e-6f);
    for (std::size_t n = 0; n < 3072; ++n) {
        ASSERT_GE(samples[n], 0.0f);
        ASSERT_LT(samples[n], 1.0f);
        ASSERT_GE(carrierPhase[n], 0.0f);
        ASSERT_LT(carrierPhase[n], 1.0f);
    }
}

// One NaN sample spoils the rest of its frame, but the loop and the pilot
// power start clean in the next one.
TEST(DemodPilotPll, RecoversFromANonFiniteSample)
{
    for (const float bad : {NAN, INFINITY}) {
        PilotPll pll = configuredLoop();
        std::vector<float> samples = pilot(19000.0, 0.09, 0.3, 3072);
        samples[1000] = bad;
        std::vector<float> carrierPhase(3072);
        pll.track(samples.data(), carrierPhase.data(), 3072);
        // The restart from phase zero and the lower limit is pinned for NaN only; after an
        // infinite sample just the power is checked here, and the lock further down.
        if (std::isnan(bad)) {
            EXPECT_EQ(pll.phase, 0.0f);
            EXPECT_EQ(pll.frequency, pll.minFrequency);
        }
        EXPECT_TRUE(std::isfinite(pll.pilotPower));

        std::vector<float> next = pilot(19000.0, 0.09, 0.3, 2 * 3072);
        std::vector<float> nextPhase(next.size());
        pll.track(next.data(), nextPhase.data(), static_cast<uint32_t>(next.size()));
        EXPECT_TRUE(std::isfinite(pll.pilotPower));
        // The pilot's true power is 0.00405. Even an estimate restarted from zero reaches about
        // 0.00186 in these 6144 samples, so the bound leaves room for the slow average.
        EXPECT_GT(pll.pilotPower, 0.0015f);
        // 0.62177354 is 2 pi * 19000 / 192000, the pilot's frequency in radians a sample.
        EXPECT_NEAR(pll.frequency, 0.62177354f, 1e-5f);
    }
}

TEST(DemodPilotPll, TwoFramesGiveTheBitsOfOneRun)
{
    const std::vector<float> input = pilot(19013.0, 0.2, 1.0, 6144);
    PilotPll whole = configuredLoop();
    // A copy for each run, because track overwrites its input.
    std::vector<float> wholeSamples = input;
    std::vector<float> wholePhase(6144);
    whole.track(wholeSamples.data(), wholePhase.data(), 6144);

    PilotPll split = configuredLoop();
    std::vector<float> splitSamples = input;
    std::vector<float> splitPhase(6144);
    split.track(splitSamples.data(), splitPhase.data(), 3072);
    split.track(splitSamples.data() + 3072, splitPhase.data() + 3072, 3072);

    // Compared bit for bit: a state value lost or rounded between the two calls would show up
    // here.
    EXPECT_EQ(wholeSamples, splitSamples);
    EXPECT_EQ(wholePhase, splitPhase);
    EXPECT_EQ(whole.phase, split.phase);
    EXPECT_EQ(whole.frequency, split.frequency);
    EXPECT_EQ(whole.pilotPower, split.pilotPower);
}

struct LockCase {
    double frequency;
    double amplitude;
    std::size_t lockedAfter;  // samples
    double tolerance;         // cycles
};

// Measured and pinned: how soon the loop, fed a clean pilot from its initial
// state, holds the pilot's phase, for pilots across the band it must follow.
// Measured: within 1e-3 cycles from about sample 1250; after the first frame
// 3.3e-5 cycles at 19000 Hz and below 2e-5 elsewhere, whatever the amplitude.
const LockCase kLockCases[] = {
    {18700.0, 0.09, 1300, 1e-3}, {18700.0, 0.09, 3072, 5e-5}, {18950.0, 0.09, 1300, 1e-3},
    {18950.0, 0.09, 3072, 5e-5}, {19000.0, 0.09, 1300, 1e-3}, {19000.0, 0.09, 3072, 5e-5},
    {19000.0, 0.01, 3072, 5e-5}, {19000.0, 0.5, 3072, 5e-5},  {19050.0, 0.09, 1300, 1e-3},
    {19050.0, 0.09, 3072, 5e-5}, {19100.0, 0.09, 1300, 1e-3}, {19100.0, 0.09, 3072, 5e-5},
};

TEST(DemodPilotPll, LocksToCleanPilots)
{
    for (const LockCase& c : kLockCases) {
        SCOPED_TRACE(testing::Message() << c.frequency << " Hz, amplitude " << c.amplitude << ", from sample " << c.lockedAfter);
        // Start phases spread round the circle, each with a fresh loop, so the lock cannot depend
        // on a lucky starting point.
        for (const double start : {0.0, 1.0, 2.5, 4.0, 5.5}) {
            PilotPll pll = configuredLoop();
            std::vector<float> samples = pilot(c.frequency, c.amplitude, start, 3 * 3072);
            std::vector<float> carrierPhase(samples.size());
            for (std::size_t frame = 0; frame < 3; ++frame)
                pll.track(samples.data() + frame * 3072, carrierPhase.data() + frame * 3072, 3072);
            double worst = 0.0;
            double worstAhead = 0.0;
            for (std::size_t n = c.lockedAfter; n < samples.size(); ++n) {
                worst = std::max(worst, cycleError(carrierPhase[n], c.frequency, start, double(n)));
                // The overwritten input holds the phase one sample ahead, hence n + 1; comparing
                // it with n would show a constant error of about 0.1 cycles.
                worstAhead = std::max(worstAhead, cycleError(samples[n], c.frequency, start, double(n + 1)));
            }
            EXPECT_LT(worst, c.tolerance) << "start " << start;
            EXPECT_LT(worstAhead, c.tolerance) << "start " << start;
            EXPECT_NEAR(pll.frequency * kRate / (2.0 * std::numbers::pi), c.frequency, 0.1);
        }
    }
}

} // namespace
