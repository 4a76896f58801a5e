/*
 * Runs the generic and the AVX2 demodulator kernels on equal inputs and requires equal results,
 * first loop by loop and then through the whole demodulator. Many of the loops write in place or
 * carry state, so the two sides work on separate copies that start out identical. Float results
 * are mostly compared through sameBits(). The fixture skips the tests on a processor without AVX2.
 */
#include "demod_run.h"
#include "log_capture.h"

#include "audio/demod/band_mask.h"
#include "audio/demod/demod_windows.h"
#include "audio/demod/pilot_pll.h"
#include "platform/cpu_features.h"
#include "tools/composite_generator/composite_generator.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>

namespace {

// Bitwise equality: NaNs and signed zeros must match as well.
bool sameBits(const std::vector<float>& a, const std::vector<float>& b)
{
    // The size is compared first, so memcmp never reads past the shorter vector.
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
}

std::vector<float> noise(std::size_t n, unsigned seed, float scale = 1.0f)
{
    // A fixed seed repeats the same values on every run, so a mismatch can be reproduced.
    std::mt19937 generator(seed);
    std::uniform_real_distribution<float> uniform(-scale, scale);
    std::vector<float> x(n);
    for (float& v : x) v = uniform(generator);
    return x;
}

class DemodVariants : public testing::Test {
protected:
    void SetUp() override
    {
        // A skip in SetUp() keeps the test body from running, so no AVX2 loop is executed here.
        if (!platform::cpuUseAvx2()) GTEST_SKIP() << "no AVX2 on this processor";
    }
    // Both references are bound when the fixture is constructed, before SetUp() checks the
    // processor. Fetching the AVX2 table must therefore work without AVX2.
    const DemodKernels& generic = genericDemodKernels();
    const DemodKernels& avx2 = avx2DemodKernels();
};

TEST_F(DemodVariants, EachLoopGivesTheSameBits)
{
    const auto windows = std::make_unique<DemodWindows>();
    const std::vector<float> input = noise(kDemodWorkLength, 1);

    std::vector<float> a = input, b = input;
    generic.multiplyEdges(a.data(), windows->synthesisWindow);
    avx2.multiplyEdges(b.data(), windows->synthesisWindow);
    EXPECT_TRUE(sameBits(a, b));

    // The pilot mask has a skirt on both sides, and its stretches end at floats 800 and 856 at 192
    // kHz but at 3192 and 3432 at 48 kHz. The multiplying and clearing loops thus run over
    // different lengths.
    for (const int rate : {192000, 48000}) {
        auto mask = std::make_unique<BandMask>(18675, 19325, 150);
        mask->build(rate);
        a = input;
        b = input;
        generic.applyBandMask(*mask, a.data());
        avx2.applyBandMask(*mask, b.data());
        EXPECT_TRUE(sameBits(a, b)) << rate;
    }

    // Noise from -0.5 to 0.5 is shifted to between 0 and 1, the range of a phase counted in
    // cycles.
    std::vector<float> phaseA = noise(kDemodFrameLength, 2, 0.5f);
    for (float& p : phaseA) p += 0.5f;
    // Set before the copy, so both variants meet the same NaN and must carry it into the same
    // bits.
    phaseA[7] = NAN;
    std::vector<float> phaseB = phaseA;
    // The outputs start from known values, not zeros, so a float that only one variant writes
    // shows up as a difference.
    std::vector<float> mixA[4] = {input, input, input, input};
    std::vector<float> mixB[4] = {input, input, input, input};
    // The step 0.0989 is close to the pilot's 19000 / 192000 = 0.09896 cycles per sample. The
    // phases from sample 3072 on are written by the call, which is why they are compared too.
    generic.mixSubcarriers(phaseA.data(), 0.0989f, input.data(), mixA[0].data(), mixA[1].data(), mixA[2].data(),
                           mixA[3].data());
    avx2.mixSubcarriers(phaseB.data(), 0.0989f, input.data(), mixB[0].data(), mixB[1].data(), mixB[2].data(),
                        mixB[3].data());
    EXPECT_TRUE(sameBits(phaseA, phaseB));
    for (int j = 0; j < 4; ++j) EXPECT_TRUE(sameBits(mixA[j], mixB[j])) << j;

    const std::vector<float> quadrature = noise(kDemodWorkLength, 4);
    // Float sums depend on the order of the additions, so a change to how one variant groups its
    // terms has to be made in the other as well.
    float energiesA[3], energiesB[3];
    generic.rdsEnergies(input.data(), quadrature.data(), energiesA);
    avx2.rdsEnergies(input.data(), quadrature.data(), energiesB);
    for (int k = 0; k < 3; ++k) EXPECT_EQ(energiesA[k], energiesB[k]) << k;
    std::vector<float> rotatedA = input;
    std::vector<float> rotatedB = input;
    // The squares of 0.6 and -0.8 add up to 1, and the opposite signs would expose a sign slip in
    // one variant.
    generic.rotateRds(rotatedA.data(), quadrature.data(), 0.6f, -0.8f);
    avx2.rotateRds(rotatedB.data(), quadrature.data(), 0.6f, -0.8f);
    EXPECT_TRUE(sameBits(rotatedA, rotatedB));

    const std::vector<float> other = noise(kDemodWorkLength, 3);
    std::vector<float> leftA(kDemodWorkLength), rightA(kDemodWorkLength), leftB(kDemodWorkLength), rightB(kDemodWorkLength);
    generic.stereoMatrix(input.data(), other.data(), leftA.data(), rightA.data());
    avx2.stereoMatrix(input.data(), other.data(), leftB.data(), rightB.data());
    EXPECT_TRUE(sameBits(leftA, leftB));
    EXPECT_TRUE(sameBits(rightA, rightB));

    PilotPll pllA;
    pllA.quadratureScale = pilotQuadratureScale(192000);
    // Copied after the scale is set, so both loops start from the same state.
    PilotPll pllB = pllA;
    // The tone is 3 Hz off 19 kHz and gets noise of up to 0.01, so the loop has errors to correct.
    // A rounding difference in one sample would feed back into later ones.
    std::vector<float> samplesA = tone(19003.0, 0.09, 192000.0, 3072, 1.0);
    for (std::size_t n = 0; n < samplesA.size(); ++n) samplesA[n] += 0.01f * input[n];
    std::vector<float> samplesB = samplesA;
    std::vector<float> carrierA(3072), carrierB(3072);
    generic.trackPilot(pllA, samplesA.data(), carrierA.data(), 3072);
    avx2.trackPilot(pllB, samplesB.data(), carrierB.data(), 3072);
    EXPECT_TRUE(sameBits(samplesA, samplesB));
    EXPECT_TRUE(sameBits(carrierA, carrierB));
    EXPECT_EQ(pllA.phase, pllB.phase);
    EXPECT_EQ(pllA.frequency, pllB.frequency);
    EXPECT_EQ(pllA.pilotPower, pllB.pilotPower);
}

// The whole frame step, over a programme with noise: every output to the bit.
TEST_F(DemodVariants, WholeDemodulatorGivesTheSameBits)
{
    CapturedConfig log;
    const std::size_t length = 96000;
    const std::vector<float> left = tone(1000.0, 0.5, 192000.0, length);
    const std::vector<float> right = noise(length, 4, 0.3f);
    const std::vector<float> rds = rdsBaseband({true, false, true}, 192000.0, length);
    std::vector<float> x(length);
    CompositeGenerator generator(CompositeSettings{});
    generator.generate(left.data(), right.data(), nullptr, rds.data(), x.data(), length);

    // Each call builds its own demodulator, so no filter or loop state passes from one variant to
    // the other over the 30 frames.
    const DemodOutputs a = demodulate(log.config, x, generic);
    const DemodOutputs b = demodulate(log.config, x, avx2);
    EXPECT_TRUE(sameBits(a.left, b.left));
    EXPECT_TRUE(sameBits(a.right, b.right));
    EXPECT_TRUE(sameBits(a.quadrature, b.quadrature));
    EXPECT_TRUE(sameBits(a.pilotPhase, b.pilotPhase));
    EXPECT_TRUE(sameBits(a.rds, b.rds));
    // One decision per frame is compared, so a variant that switches carrier a frame earlier or
    // later fails here.
    EXPECT_EQ(a.rdsOnCosine, b.rdsOnCosine);
    EXPECT_EQ(a.pilotPower, b.pilotPower);
}

} // namespace
