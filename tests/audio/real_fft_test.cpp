/*
 * Checks platform::RealFft against a directly summed DFT, against signals with known spectra, and
 * against its own inverse. A test fetches the transform of 2^order samples with forOrder, copies a
 * signal into a buffer two floats longer, and runs it in place or into a second buffer. The
 * spectrum comes back interleaved, bin k at floats 2k and 2k + 1, for bins 0 to n/2. The forward
 * transform is unscaled, so the inverse must carry the factor 1/n for a round trip to give the
 * samples back.
 */
#include "platform/aligned_new.h"
#include "platform/real_fft.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <random>
#include <vector>

namespace {

using platform::RealFft;

// Owns one block from alignedAlloc and gives it back with alignedFree, so buffers start where the
// aligned plans want them.
struct AlignedFloats {
    explicit AlignedFloats(std::size_t n)
        : data(static_cast<float*>(alignedAlloc(n * sizeof(float))))
        , size(n)
    {
        // Tests copy in only n samples or set a single one; the two extra floats, and the rest of
        // the impulse, count on starting at zero.
        std::fill(data, data + n, 0.0f);
    }
    ~AlignedFloats() { alignedFree(data); }
    float& operator[](std::size_t i) { return data[i]; }
    float* data;
    std::size_t size;
};

// Seeding by argument repeats the same signal on every run. Samples stay within -1 to 1, which the
// absolute tolerances below rely on.
std::vector<float> randomSignal(std::size_t n, unsigned seed)
{
    std::mt19937 generator(seed);
    std::uniform_real_distribution<float> uniform(-1.0f, 1.0f);
    std::vector<float> signal(n);
    for (float& x : signal) x = uniform(generator);
    return signal;
}

TEST(RealFft, OrdersOutsideOneToSixteenHaveNoSetup)
{
    EXPECT_TRUE(RealFft::prepareAll());
    EXPECT_EQ(RealFft::forOrder(0), nullptr);
    EXPECT_EQ(RealFft::forOrder(17), nullptr);
    for (int order = 1; order <= 16; ++order) {
        // ASSERT rather than EXPECT: the next line dereferences the pointer.
        ASSERT_NE(RealFft::forOrder(order), nullptr) << order;
        // size() counts real samples, not the floats of the buffer: order 10 gives 1024, while its
        // buffer needs 1026.
        EXPECT_EQ(RealFft::forOrder(order)->size(), std::size_t{1} << order);
    }
}

// The forward transform against a direct double-precision DFT, in the packed
// layout, for every order small enough for the direct sum.
TEST(RealFft, ForwardMatchesDirectTransformInPackedLayout)
{
    // The direct sum costs about n * n / 2 sine and cosine pairs, some 525,000 at order 10, and
    // four times as many with each further order.
    for (int order = 1; order <= 10; ++order) {
        const std::size_t n = std::size_t{1} << order;
        const std::vector<float> signal = randomSignal(n, order);
        // n/2 + 1 complex bins take n + 2 floats: 8 samples give 5 bins in 10 floats.
        AlignedFloats buffer(n + 2);
        std::copy(signal.begin(), signal.end(), buffer.data);
        RealFft::forOrder(order)->forward(buffer.data);
        for (std::size_t k = 0; k <= n / 2; ++k) {
            double re = 0.0;
            double im = 0.0;
            for (std::size_t i = 0; i < n; ++i) {
                const double angle = -2.0 * std::numbers::pi * double(k) * double(i) / double(n);
                re += signal[i] * std::cos(angle);
                im += signal[i] * std::sin(angle);
            }
            // Unscaled bins can grow with n, so the allowed error does too: about 0.002 at order
            // 10.
            const double tolerance = 2e-6 * double(n);
            EXPECT_NEAR(buffer[2 * k], re, tolerance) << "order " << order << " bin " << k;
            EXPECT_NEAR(buffer[2 * k + 1], im, tolerance) << "order " << order << " bin " << k;
        }
        // Real input has no imaginary part at bins 0 and n/2; the layout promises exact zeros
        // there, not small residues.
        EXPECT_EQ(buffer[1], 0.0f);
        EXPECT_EQ(buffer[n + 1], 0.0f);
    }
}

TEST(RealFft, ImpulseAndCosineGiveTheirBins)
{
    const RealFft& fft = *RealFft::forOrder(12);
    AlignedFloats impulse(4098);
    impulse[0] = 1.0f;
    fft.forward(impulse.data);
    for (std::size_t k = 0; k <= 2048; ++k) {
        ASSERT_FLOAT_EQ(impulse[2 * k], 1.0f);
        ASSERT_FLOAT_EQ(impulse[2 * k + 1], 0.0f);
    }

    AlignedFloats cosine(4098);
    for (std::size_t i = 0; i < 4096; ++i) cosine[i] = float(std::cos(2.0 * std::numbers::pi * 100.0 * double(i) / 4096.0));
    fft.forward(cosine.data);
    // 100 whole cycles in 4096 samples put half the sum, 4096 / 2 = 2048, in the real part of bin
    // 100, at float 200. The other half belongs to the mirrored bin 3996, which is not stored.
    EXPECT_NEAR(cosine[200], 2048.0f, 1e-2f);
    for (std::size_t k = 0; k <= 2048; ++k) {
        if (k == 100) continue;
        ASSERT_NEAR(cosine[2 * k], 0.0f, 1e-2f) << k;
        ASSERT_NEAR(cosine[2 * k + 1], 0.0f, 1e-2f) << k;
    }
}

// Forward then inverse gives the input back, in place and out of place, and an
// out-of-place transform leaves its source alone.
TEST(RealFft, InverseUndoesForwardInPlaceAndOutOfPlace)
{
    for (int order = 1; order <= 16; ++order) {
        const std::size_t n = std::size_t{1} << order;
        const RealFft& fft = *RealFft::forOrder(order);
        const std::vector<float> signal = randomSignal(n, 100 + order);

        AlignedFloats inPlace(n + 2);
        std::copy(signal.begin(), signal.end(), inPlace.data);
        fft.forward(inPlace.data);
        fft.inverse(inPlace.data);

        AlignedFloats source(n + 2);
        AlignedFloats spectrum(n + 2);
        AlignedFloats result(n + 2);
        std::copy(signal.begin(), signal.end(), source.data);
        fft.forward(source.data, spectrum.data);
        // Taken before the inverse runs, to show afterwards that all n + 2 floats of its source
        // are unchanged.
        std::vector<float> spectrumBefore(spectrum.data, spectrum.data + n + 2);
        fft.inverse(spectrum.data, result.data);

        for (std::size_t i = 0; i < n; ++i) {
            ASSERT_NEAR(inPlace[i], signal[i], 2e-6f) << "order " << order << " sample " << i;
            ASSERT_NEAR(result[i], signal[i], 2e-6f) << "order " << order << " sample " << i;
            ASSERT_EQ(source[i], signal[i]);
        }
        for (std::size_t i = 0; i < n + 2; ++i) ASSERT_EQ(spectrum[i], spectrumBefore[i]);
    }
}

// The inverse takes bins 0 and N/2 as real: whatever their imaginary floats
// hold does not change the result.
TEST(RealFft, InverseIgnoresImaginaryPartsOfDcAndNyquist)
{
    const RealFft& fft = *RealFft::forOrder(12);
    const std::vector<float> signal = randomSignal(4096, 7);
    AlignedFloats clean(4098);
    std::copy(signal.begin(), signal.end(), clean.data);
    fft.forward(clean.data);
    AlignedFloats dirty(4098);
    std::copy(clean.data, clean.data + 4098, dirty.data);
    // Floats 1 and 4097 are the imaginary parts of bins 0 and 2048.
    dirty[1] = 5.0f;
    dirty[4097] = -7.0f;

    AlignedFloats fromClean(4098);
    AlignedFloats fromDirty(4098);
    // The out-of-place runs come first, since the in-place ones overwrite both spectra.
    fft.inverse(clean.data, fromClean.data);
    fft.inverse(dirty.data, fromDirty.data);
    fft.inverse(clean.data);
    fft.inverse(dirty.data);
    for (std::size_t i = 0; i < 4096; ++i) {
        ASSERT_EQ(fromDirty[i], fromClean[i]) << i;
        ASSERT_EQ(dirty[i], clean[i]) << i;
    }
}

// Buffers off the vector boundary take their own plans and the same results.
TEST(RealFft, UnalignedBuffersTransformAlike)
{
    const RealFft& fft = *RealFft::forOrder(10);
    const std::vector<float> signal = randomSignal(1024, 9);
    AlignedFloats aligned(1026);
    std::copy(signal.begin(), signal.end(), aligned.data);
    AlignedFloats shifted(1027 + 1);
    // One float past an aligned start; the spectrum then ends at float 1026 of the allocation,
    // which is why it is longer than 1026.
    float* unaligned = shifted.data + 1;
    std::copy(signal.begin(), signal.end(), unaligned);
    fft.forward(aligned.data);
    fft.forward(unaligned);
    // Different plans may round differently, so the spectra are compared within a tolerance.
    for (std::size_t i = 0; i < 1026; ++i) ASSERT_NEAR(unaligned[i], aligned[i], 1e-4f) << i;
    fft.inverse(unaligned);
    for (std::size_t i = 0; i < 1024; ++i) ASSERT_NEAR(unaligned[i], signal[i], 2e-6f) << i;
}

} // namespace
