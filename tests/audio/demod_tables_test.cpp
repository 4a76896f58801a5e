#include "audio/demod/band_mask.h"
#include "audio/demod/demod_kernels.h"
#include "audio/demod/demod_windows.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace {

TEST(DemodWindows, EdgesRiseAndOverlappingFramesAddToOne)
{
    const auto windows = std::make_unique<DemodWindows>();
    const float* a = windows->analysisWindow;
    const float* s = windows->synthesisWindow;
    EXPECT_NEAR(a[0], 5.88e-7f, 0.01e-7f);
    EXPECT_NEAR(a[511], 0.49923f, 1e-5f);
    EXPECT_NEAR(a[1023], 0.9999994f, 1e-7f);
    EXPECT_NEAR(s[0], 6.3e-5f, 0.1e-5f);
    EXPECT_NEAR(s[1023], 1.0000006f, 1e-7f);
    EXPECT_NEAR(a[511] * s[511], 0.49869f, 1e-5f);
    EXPECT_NEAR(a[512] * s[512], 0.50131f, 1e-5f);
    for (int i = 1024; i < 3072; ++i) {
        ASSERT_EQ(a[i], 1.0f) << i;
        ASSERT_NEAR(s[i], 1.0f, 1e-7f) << i;
    }
    for (int i = 0; i < 1024; ++i) {
        ASSERT_EQ(a[4095 - i], a[i]) << i;
        const double overall = double(a[i]) * s[i] + double(a[i + 3072]) * s[i + 3072];
        ASSERT_NEAR(overall, 1.0, 3e-7) << i;
    }
}

struct MaskCase {
    const char* name;
    int low, high, skirt;
    uint32_t rate;
    int lowEnd, highStart, highEnd;
    int highEdgeBin;     // last bin of gain 1 above the band
    float factor;        // gain of the bin after it
    int firstSmallBin;   // first bin of the upper skirt under 2^-19
};

// The three masks at 192 kHz and at 48 kHz.
const MaskCase kMaskCases[] = {
    {"mono 192k", 0, 16500, 500, 192000, 0, 704, 816, 352, 0.7818439f, 406},
    {"pilot 192k", 18675, 19325, 150, 192000, 800, 824, 856, 413, 0.39190584f, 428},
    {"rds 192k", 0, 2375, 150, 192000, 0, 104, 136, 51, 0.39190584f, 66},
    {"mono 48k", 0, 16500, 500, 48000, 0, 2816, 3264, 1408, 0.94243217f, 1631},
    {"pilot 48k", 18675, 19325, 150, 48000, 3192, 3296, 3432, 1650, 0.81598109f, 1715},
    {"rds 48k", 0, 2375, 150, 48000, 0, 408, 536, 203, 0.81598109f, 268},
};

TEST(DemodBandMask, BuildGivesTheIndicesAndSkirtsOfEachRate)
{
    for (const MaskCase& c : kMaskCases) {
        SCOPED_TRACE(c.name);
        auto mask = std::make_unique<BandMask>(c.low, c.high, c.skirt);
        EXPECT_EQ(mask->gains[0], 0.0f);
        mask->build(c.rate);
        EXPECT_EQ(mask->rate, c.rate);
        EXPECT_EQ(mask->lowEnd, c.lowEnd);
        EXPECT_EQ(mask->highStart, c.highStart);
        EXPECT_EQ(mask->highEnd, c.highEnd);
        EXPECT_EQ(mask->gains[2 * c.highEdgeBin], 1.0f);
        EXPECT_EQ(mask->gains[2 * c.highEdgeBin + 2], c.factor);
        EXPECT_EQ(mask->gains[2 * c.highEdgeBin + 3], c.factor);
        EXPECT_LT(mask->gains[2 * c.firstSmallBin], 1.9073486e-06f);
        EXPECT_GT(mask->gains[2 * c.firstSmallBin], 0.0f);
        EXPECT_GE(mask->gains[2 * c.firstSmallBin - 2], 1.9073486e-06f);
        EXPECT_EQ(mask->gains[2 * c.firstSmallBin + 2], 0.0f);
        EXPECT_EQ(mask->gains[4096], c.firstSmallBin <= 2048 ? 0.0f : 1.0f);
    }
}

TEST(DemodBandMask, PilotMaskClosesBelowItsLowerSkirt)
{
    auto mask = std::make_unique<BandMask>(18675, 19325, 150);
    mask->build(192000);
    for (int k = 0; k <= 382; ++k) ASSERT_EQ(mask->gains[2 * k], 0.0f) << k;
    EXPECT_GT(mask->gains[2 * 383], 0.0f);
    EXPECT_LT(mask->gains[2 * 383], 1.9073486e-06f);
    for (int k = 398; k <= 413; ++k) ASSERT_EQ(mask->gains[2 * k], 1.0f) << k;
    EXPECT_FLOAT_EQ(mask->gains[2 * 428], 7.9018e-07f);
}

TEST(DemodBandMask, RebuildingForTheSameRateKeepsEveryBit)
{
    auto mask = std::make_unique<BandMask>(0, 16500, 500);
    mask->build(192000);
    const std::vector<float> before(mask->gains, mask->gains + kDemodWorkLength);
    mask->build(192000);
    EXPECT_EQ(std::vector<float>(mask->gains, mask->gains + kDemodWorkLength), before);
}

TEST(DemodBandMask, EdgesAboveTheLastBinLeaveOnlyTheNyquistFloatToClear)
{
    auto mono = std::make_unique<BandMask>(0, 16500, 500);
    mono->build(32000);
    EXPECT_EQ(mono->highEnd, 4096);
    EXPECT_GE(mono->highStart, 4096);

    auto pilot = std::make_unique<BandMask>(18675, 19325, 150);
    pilot->build(30000);  // the low edge lies beyond the last bin
    EXPECT_EQ(pilot->lowEnd, 4096);
    EXPECT_EQ(pilot->highEnd, 4096);
}

TEST(DemodBandMask, QuadratureScaleFollowsTheRate)
{
    EXPECT_FLOAT_EQ(pilotQuadratureScale(192000), 0.8584019f);
    EXPECT_FLOAT_EQ(pilotQuadratureScale(48000), 0.8213401f);
}

struct ApplyCase {
    const char* name;
    int high, skirt;
    int lastUnit;      // last float left at 1
    float firstGain;   // gain of the two floats after it
    int lastSkirt;     // first float of the last non-zero pair
    float lastGain;
    int firstZero;
};

TEST(DemodBandMask, ApplyOnOnesMultipliesTheSkirtAndClearsTheStopBand)
{
    const ApplyCase cases[] = {
        {"mono", 16500, 500, 705, 0.7818439f, 812, 1.6923218e-06f, 814},
        {"rds", 2375, 150, 103, 0.39190584f, 132, 7.9018e-07f, 134},
    };
    for (const ApplyCase& c : cases) {
        SCOPED_TRACE(c.name);
        auto mask = std::make_unique<BandMask>(0, c.high, c.skirt);
        mask->build(192000);
        std::vector<float> spectrum(kDemodWorkLength, 1.0f);
        mask->apply(spectrum.data());
        for (int k = 0; k <= c.lastUnit; ++k) ASSERT_EQ(spectrum[k], 1.0f) << k;
        EXPECT_EQ(spectrum[c.lastUnit + 1], c.firstGain);
        EXPECT_EQ(spectrum[c.lastUnit + 2], c.firstGain);
        EXPECT_FLOAT_EQ(spectrum[c.lastSkirt], c.lastGain);
        EXPECT_FLOAT_EQ(spectrum[c.lastSkirt + 1], c.lastGain);
        for (int k = c.firstZero; k <= 4096; ++k) ASSERT_EQ(spectrum[k], 0.0f) << k;
        EXPECT_EQ(spectrum[4097], 1.0f);
        EXPECT_EQ(spectrum[4098], 1.0f);
    }
}

// Below the pilot band the gains are zeros that multiply; above it the
// spectrum is cleared. Only the cleared part turns a non-finite value into 0.
TEST(DemodBandMask, PilotMaskMultipliesItsLowerStopBandAndClearsItsUpperOne)
{
    auto mask = std::make_unique<BandMask>(18675, 19325, 150);
    mask->build(192000);
    std::vector<float> spectrum(kDemodWorkLength, 1.0f);
    spectrum[10] = INFINITY;
    spectrum[810] = INFINITY;
    spectrum[2000] = INFINITY;
    mask->apply(spectrum.data());
    EXPECT_TRUE(std::isnan(spectrum[10]));
    EXPECT_EQ(spectrum[810], INFINITY);  // between the stretches: untouched
    EXPECT_EQ(spectrum[2000], 0.0f);
    EXPECT_FALSE(std::signbit(spectrum[2000]));
    EXPECT_EQ(spectrum[4096], 0.0f);
    EXPECT_EQ(spectrum[4097], 1.0f);
}

// The carriers over a whole cycle of phases, quadrant edges and the last
// float below 1 among them, read through the mixing step with an input of 1
// and compared with the sine and cosine of the phase itself: twice the 38 kHz
// pair (2 x pilot phase) and the 57 kHz pair (3 x pilot phase).
TEST(DemodMixing, CarriersFollowTheTrigonometryOfThePhase)
{
    constexpr double kTwoPi = 6.283185307179586;
    std::vector<float> phases(kDemodWorkLength);
    for (uint32_t i = 0; i < kDemodFrameLength; ++i) phases[i] = (static_cast<float>(i) + 0.37f) / 4096.0f;
    const float edges[] = {0.0f, 0.25f, 0.5f, 0.75f, 0.99999994f, 0.24999999f, 0.25000003f, 0.49999997f, 0.74999994f};
    for (uint32_t k = 0; k < std::size(edges); ++k) phases[1 + 400 * k] = edges[k];
    const std::vector<float> ones(kDemodWorkLength, 1.0f);
    std::vector<float> difference(kDemodWorkLength), quadrature(kDemodWorkLength), rdsSine(kDemodWorkLength),
        rdsCosine(kDemodWorkLength);
    const std::vector<float> read = phases;
    // The step carries the phase of sample 3071 on; the samples from 3072 are
    // compared at the phases it wrote.
    selectedDemodKernels().mixSubcarriers(phases.data(), 0.01f, ones.data(), difference.data(), quadrature.data(), rdsSine.data(),
                                          rdsCosine.data());
    for (uint32_t i = 0; i < kDemodFrameLength; ++i) {
        SCOPED_TRACE(phases[i]);
        ASSERT_EQ(phases[i], i < kDemodHop ? read[i] : phases[i]);
        const double x = kTwoPi * phases[i];
        ASSERT_NEAR(difference[i], 2.0 * std::sin(2.0 * x), 1e-6);
        ASSERT_NEAR(quadrature[i], 2.0 * std::cos(2.0 * x), 1e-6);
        ASSERT_NEAR(rdsSine[i], std::sin(3.0 * x), 1e-6);
        ASSERT_NEAR(rdsCosine[i], std::cos(3.0 * x), 1e-6);
    }
}

TEST(DemodMixing, PhaseRunsOnPastTheLoopAtItsLastFrequency)
{
    std::vector<float> phase(kDemodWorkLength, 0.5f);
    phase[3071] = 0.95f;
    const std::vector<float> frame(kDemodWorkLength, 0.0f);
    std::vector<float> difference = frame, quadrature = frame, sine = frame, cosine = frame;
    const float step = 19000.0f / 192000.0f; // the pilot's phase step per sample
    selectedDemodKernels().mixSubcarriers(phase.data(), step, frame.data(), difference.data(), quadrature.data(),
                                          sine.data(), cosine.data());
    EXPECT_NEAR(phase[3072], 0.95 + 19000.0 / 192000.0 - 1.0, 1e-6);
    for (int i = 3072; i < 4096; ++i) {
        ASSERT_GE(phase[i], 0.0f);
        ASSERT_LT(phase[i], 1.0f);
    }
}

} // namespace
