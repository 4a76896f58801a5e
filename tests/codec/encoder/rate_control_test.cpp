/*
 * Checks how a requested bit rate becomes a mode, a step scale and a step floor, and how the size
 * of a coded block then moves the scale. setBitrate or setFixedBitrate comes first and fills both
 * the RateControl and the quantizer pair; updateRate then compares the block's bits with the
 * allowance and carries the difference in bitBudget. Float and double variants run through the
 * same templates.
 */
#include "codec/encoder/rate_control.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// GoogleTest builds a new fixture for each test, so scales and budgets changed by one test do not
// reach the next.
struct RateFixture : ::testing::Test {
    QuantizerPair<float> floatQuantizers{std::make_shared<Quantizer<float, 1>>(nullptr),
                                         std::make_shared<Quantizer<float, 1>>(nullptr)};
    QuantizerPair<double> doubleQuantizers{std::make_shared<Quantizer<double, 1>>(nullptr),
                                           std::make_shared<Quantizer<double, 1>>(nullptr)};
    RateControl<float> floatRate;
    RateControl<double> doubleRate;
};

TEST(TablePow2, MatchesTheExponentBetweenTableSteps)
{
    // The tolerance is relative, 2e-5 of the result, so it stays equally strict for 2^-3.7 and
    // 2^7.99.
    for (double x : {-3.7, -1.0, -0.5, 0.0, 0.25, 1.0 / 64, 3.8166, 7.99})
        EXPECT_NEAR(tablePow2(x), std::exp2(x), std::exp2(x) * 2e-5) << x;
    EXPECT_EQ(tablePow2(1.0), 2.0);
    EXPECT_NEAR(tablePow2(3.8166f), 14.09f, 0.01f);
}

TEST_F(RateFixture, BitRateClampsAndModes)
{
    struct Case {
        uint32_t rate;
        bool plus;
        uint32_t clamped;
        int mode;
    };
    // The lower limit is 320 without plus and 160 with it; 199 and 200 sit on either side of the
    // step from mode 0 to mode 1.
    const Case cases[] = {{100, false, 320, 2}, {100, true, 160, 0}, {1200, false, 1000, 7},
                          {199, true, 199, 0},  {200, true, 200, 1}, {712, false, 712, 7}};
    for (const Case& c : cases) {
        // A stepScale already present can survive setBitrate, so each rate starts from a new
        // RateControl.
        RateControl<float> rate;
        const int32_t width = setBitrate(c.rate, c.plus, false, 1, c.rate, rate, floatQuantizers);
        EXPECT_EQ(rate.bitRate, c.clamped) << c.rate;
        EXPECT_EQ(rate.channels[0].mode, c.mode) << c.rate;
        EXPECT_EQ(rate.channels[1].mode, c.mode) << c.rate;
        EXPECT_EQ(width, 5 + c.mode) << c.rate;
    }
    RateControl<float> rate;
    setBitrate(320, false, false, 1, 0, rate, floatQuantizers);
    EXPECT_EQ(rate.maxRate, 320u); // a maximum of 0 is raised to the lowest rate
}

TEST_F(RateFixture, NominalScaleAt320AndStepFloors)
{
    // Set before the call and above the nominal 4 / 2^3.8167, about 0.284, so that channel 0 keeps
    // its own scale while channel 1 takes the quantizer's.
    floatRate.channels[0].stepScale = 5.0f;
    setBitrate(320, false, false, 1, 320, floatRate, floatQuantizers);
    EXPECT_NEAR(floatQuantizers[0]->stepScale, 4.0 / std::exp2(3.8166666), 1e-4);
    EXPECT_EQ(floatRate.channels[0].stepScale, 5.0f); // a larger scale from the keyframe stays
    EXPECT_EQ(floatRate.channels[1].stepScale, floatQuantizers[1]->stepScale);
    EXPECT_EQ(floatQuantizers[0]->stepFloor, 0x1p-15f);
    setBitrate(256, true, true, 256, 256, floatRate, floatQuantizers);
    EXPECT_EQ(floatQuantizers[1]->stepFloor, 256 * 0x1p-15f);
    // 800 is cut to 576, which gives mode 5 and the returned width 10, while the maximum passes no
    // further than 320.
    EXPECT_EQ(setFixedBitrate(1, 800, doubleRate, doubleQuantizers), 5 + 5);
    EXPECT_EQ(doubleRate.bitRate, 576u);
    EXPECT_EQ(doubleRate.maxRate, 320u);
}

TEST_F(RateFixture, FeedbackKeepsScalesAtTheAllowanceAndDoublesPerExtraBit)
{
    setBitrate(320, false, false, 1, 320, floatRate, floatQuantizers);
    floatRate.streamFormat = 3;
    const float before = floatRate.channels[0].stepScale;
    // The allowance follows from the rate and the block length: 320 * 10625 / 1000 = 3400 bits,
    // and 425 bytes are just that.
    updateRate(10625, 425, 816, 1.0f, 816, floatRate, floatQuantizers); // 3400 bits: the allowance
    EXPECT_EQ(floatRate.channels[0].stepScale, before);
    EXPECT_EQ(floatRate.bitBudget, 0);
    // One bit per coded sample over; the new debt is repaid at 1/32 at once:
    // target 4216 + 816 / 32 = 4241 bits, so the scale grows by 2^(841 / 816).
    updateRate(10625, 425 + 102, 816, 1.0f, 816, floatRate, floatQuantizers);
    EXPECT_EQ(floatRate.bitBudget, -816);
    // The expected factor uses tablePow2 instead of std::exp2 because the comparison is exact and
    // the table is only close to the true power.
    EXPECT_EQ(floatRate.channels[0].stepScale, before * tablePow2(841.0f / 816.0f));
}

TEST_F(RateFixture, QuietBlockAtTheFloorKeepsItsScale)
{
    setFixedBitrate(2, 320, doubleRate, doubleQuantizers);
    // Both channels get the same scale and differ only in power. The block's 800 bits lie far
    // below the 3400 allowed, which lowers the scale of channel 1 but not that of the silent
    // channel 0.
    doubleRate.channels[0].stepScale = 0.5;
    doubleRate.channels[0].power = 0.0;
    doubleRate.channels[1].stepScale = 0.5;
    doubleRate.channels[1].power = 1.0;
    updateRate(10625, 100, 816, 0.0f, 816, doubleRate, doubleQuantizers);
    EXPECT_EQ(doubleRate.channels[0].stepScale, 0.5);
    EXPECT_LT(doubleRate.channels[1].stepScale, 0.5);
}

TEST_F(RateFixture, VariableRateNeverCarriesACredit)
{
    setBitrate(256, true, true, 32, 256, floatRate, floatQuantizers);
    floatRate.streamFormat = 3;
    // 80 bits against an allowance of 256 * 10.625 = 2720 would leave a credit of 2640; the budget
    // stays at 0 instead. The next block, at 8000 bits, does leave a debt.
    updateRate(10625, 10, 816, 0.01f, 816, floatRate, floatQuantizers);
    EXPECT_EQ(floatRate.bitBudget, 0);
    updateRate(10625, 1000, 816, 0.01f, 816, floatRate, floatQuantizers);
    EXPECT_LT(floatRate.bitBudget, 0);
}

} // namespace
