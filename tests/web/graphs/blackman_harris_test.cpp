/*
 * Tests a windowed two-channel spectrum analysis whose frame size is a power of two. Samples are
 * written into binPairs(), process() replaces them there with the bins, and resultReady() tells
 * that this has happened. A size must be set before the frame is filled, since it decides how many
 * pairs count. The expected values follow from the window's coefficients, so they can be worked
 * out by hand.
 */
#include "web/graphs/blackman_harris.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace {

TEST(BlackmanHarris, StartsAtOrderElevenWithTheQuotedWindow)
{
    auto a = std::make_unique<BlackmanHarris>();
    EXPECT_EQ(a->order(), 11);
    EXPECT_EQ(a->size(), 2048);
    EXPECT_EQ(a->taperLength(), 1024);
    EXPECT_EQ(a->lastIndex(), 2047);
    // Only the rising half is stored, 1024 values for 2048 samples. Halfway up it, at 512, the odd
    // cosine terms vanish and a0 - a2 = 0.3635819 - 0.1365995 = 0.2269824 is left.
    EXPECT_NEAR(a->window(0), 0.0003628f, 5e-8f);
    EXPECT_NEAR(a->window(512), 0.2269824f, 5e-8f);
    EXPECT_NEAR(a->window(1023), 0.9999947f, 5e-8f);
    EXPECT_LT(a->window(1023), 1.0f) << "the window rises towards 1 without reaching it";
    EXPECT_FALSE(a->resultReady());
    for (int32_t i = 0; i < BlackmanHarris::kMaxSize; ++i) {
        const BlackmanHarris::BinPair& p = a->binPairs()[i];
        ASSERT_EQ(p.firstRe + p.firstIm + p.secondRe + p.secondIm, 0.0f) << i;
    }
}

TEST(BlackmanHarris, ResizingRecomputesOnlyForANewValidOrder)
{
    auto a = std::make_unique<BlackmanHarris>();
    const float before = a->window(700);
    // The current order and orders outside 1 to 13 leave size and window as they were; the exact
    // comparison below relies on nothing being recomputed.
    for (int order : {11, 0, 14, -3}) {
        a->setSize(order);
        EXPECT_EQ(a->order(), 11) << order;
        EXPECT_EQ(a->window(700), before) << order;
    }
    a->setSize(13);
    EXPECT_EQ(a->size(), 8192);
    EXPECT_EQ(a->lastIndex(), 8191);
    EXPECT_EQ(a->taperLength(), 4096);
    EXPECT_NEAR(a->window(0), 0.0003628f, 5e-8f);
    EXPECT_NEAR(a->window(2048), 0.2269824f, 5e-8f);
    // The smallest order: two samples, so the half window shrinks to its first value.
    a->setSize(1);
    EXPECT_EQ(a->taperLength(), 1);
    EXPECT_NEAR(a->window(0), 0.0003628f, 5e-8f);
}

// A constant frame on both channels: bin 0 is the sum of the symmetric
// window, 2048 a0 - 1 + w[0], and the Nyquist bin is empty.
TEST(BlackmanHarris, ConstantFrameGivesTheWindowSumOnBothChannels)
{
    auto a = std::make_unique<BlackmanHarris>();
    // The 7 and -7 in the imaginary fields must not reach the result: only the real fields carry
    // samples.
    for (int32_t j = 0; j < a->size(); ++j) a->binPairs()[j] = {1.0f, 7.0f, 1.0f, -7.0f};
    a->process();
    ASSERT_TRUE(a->resultReady());
    const BlackmanHarris::BinPair* bins = a->binPairs();
    // 2048 * 0.3635819 = 744.616, less 1, plus 0.0004 gives 743.616.
    EXPECT_NEAR(bins[0].firstRe, 743.616f, 743.616f * 1e-6f);
    EXPECT_EQ(bins[0].firstIm, 0.0f);
    EXPECT_NEAR(bins[1024].firstRe, 0.0f, 1e-4f);
    EXPECT_NEAR(bins[1024].firstIm, 0.0f, 1e-4f);
    for (int32_t k = 0; k <= 1024; ++k) {
        ASSERT_EQ(bins[k].firstRe, bins[k].secondRe) << k;
        ASSERT_EQ(bins[k].firstIm, bins[k].secondIm) << k;
    }

    a->reset();
    EXPECT_FALSE(a->resultReady());
    EXPECT_EQ(a->order(), 11);
    EXPECT_EQ(a->binPairs()[0].firstRe, bins[0].firstRe) << "a reset keeps the buffers";
}

// A tone on bin 64 of one channel shows there only, the other channel stays silent.
TEST(BlackmanHarris, ChannelsAreAnalysedApart)
{
    auto a = std::make_unique<BlackmanHarris>();
    a->setSize(10);
    // 64 whole periods fit into the 1024 samples, so the peak falls exactly on bin 64 and not
    // between two bins.
    for (int32_t j = 0; j < a->size(); ++j)
        a->binPairs()[j] = {static_cast<float>(std::cos(2.0 * 3.141592653589793 * 64.0 * j / 1024.0)), 0.0f, 0.0f, 0.0f};
    a->process();
    const BlackmanHarris::BinPair* bins = a->binPairs();
    float peak = 0.0f;
    int32_t at = -1;
    for (int32_t k = 0; k <= 512; ++k) {
        const float m = std::hypot(bins[k].firstRe, bins[k].firstIm);
        if (m > peak) {
            peak = m;
            at = k;
        }
        ASSERT_EQ(bins[k].secondRe, 0.0f) << k;
    }
    EXPECT_EQ(at, 64);
    // 0.5 * 1024 * 0.3635819 = 186.15; the symmetric window sums to about 1 less than 1024 a0,
    // which lowers the peak by about 0.5, within the tolerance.
    EXPECT_NEAR(peak, 0.5f * 1024.0f * 0.3635819f, 1.0f) << "half the tone times the window's mean";
}

} // namespace
