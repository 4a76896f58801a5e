/*
 * Codes pseudo-random index arrays and reads them back, so that header, code words, escapes and
 * zero-run prefixes have to agree on both sides. indices() makes the arrays from fixed seeds. The
 * two tests loop over their parameters, code each array into a shared buffer and hand the reader
 * just the bytes counted, then compare both the values and the number of bytes read.
 */
#include "tests/codec/entropy/coded_array_reader.h"
#include "tests/codec/entropy/coder_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <vector>

namespace {

// Index arrays shaped like a quantiser's: mostly small two-sided values,
// stretches of silence and rare values beyond the alphabet, below 2^W.
std::vector<int32_t> indices(uint32_t seed, uint32_t count, double spread, int32_t escapeBits)
{
    std::mt19937 random(seed);
    // The parameter 1 / (1 + spread) gives a mean magnitude of spread: 3.0 means p = 0.25 and a
    // mean of (1 - p) / p = 3.
    std::geometric_distribution<int32_t> magnitude(1.0 / (1.0 + spread));
    std::uniform_int_distribution<int32_t> wide(-(1 << escapeBits) + 1, (1 << escapeBits) - 1);
    std::uniform_int_distribution<int> pick(0, 99);
    std::vector<int32_t> v;
    while (v.size() < count) {
        // Of 100 picks, 0 to 2 add a stretch of up to 297 zeros, 3 and 4 a value from the whole
        // range, and the rest a small one, positive for even picks.
        const int p = pick(random);
        if (p < 3) v.insert(v.end(), std::size_t(pick(random) * 3), 0);
        else if (p < 5) v.push_back(wide(random));
        else {
            const int32_t m = std::min(magnitude(random), (1 << escapeBits) - 1);
            v.push_back(p % 2 == 0 ? m : -m);
        }
    }
    // The last stretch of zeros may have overshot count.
    v.resize(count);
    return v;
}

TEST(EntropyRoundTrip, EveryArrayReadsBackFromItsHeaderAndCodes)
{
    CoderFixture f;
    auto coder = std::make_unique<EntropyCoder>(&f.config);
    std::vector<uint8_t> out(32768);
    uint32_t seed = 1;
    for (int32_t format : {1, 3})
        for (int32_t bitRate : {160, 320, 400, 576, 960})
            for (double spread : {0.2, 3.0, 40.0})
                for (uint32_t count : {1u, 408u, 816u}) {
                    // Integer division: 320 gives 7 bits, 576 gives 9 and 960 gives 13. The
                    // magnitudes from indices() stay below 2^w, so the raw bits can hold them.
                    const int32_t w = 5 + (bitRate / 120);
                    coder->setEscapeBits(w);
                    const std::vector<int32_t> values = indices(seed++, count, spread, w);
                    const uint32_t n = coder->encode(values.data(), count, out.data(), 32768, bitRate, format);
                    ASSERT_GT(n, 0u);
                    CodedArrayReader reader(out.data(), n);
                    EXPECT_EQ(reader.readEntropyArray(&f.config, count, bitRate, format, w), values)
                        << "format " << format << ", " << bitRate << " kbit/s, spread " << spread << ", " << count;
                    // Matching values alone would not reveal a returned length that is too large.
                    EXPECT_EQ(reader.bytesRead(), n);
                }
}

TEST(EntropyRoundTrip, LegacyArraysReadBackWithAndWithoutZeroRuns)
{
    CoderFixture f;
    auto coder = std::make_unique<LegacyEntropyCoder>(&f.config);
    std::vector<uint8_t> out(32768);
    uint32_t seed = 100;
    for (int32_t t : {16, 32})
        for (bool runs : {false, true})
            for (double spread : {0.2, 3.0, 40.0})
                for (uint32_t count : {1u, 408u, 816u}) {
                    // With 9 raw bits magnitudes reach 511, far beyond both turnover points, so
                    // wide values need an escape.
                    coder->setEscapeParameters(t, 9);
                    const std::vector<int32_t> values = indices(seed++, count, spread, 9);
                    const uint32_t n = runs ? coder->encodeQuadrature(values.data(), count, out.data(), 32768)
                                            : coder->encode(values.data(), count, out.data(), 32768);
                    ASSERT_GT(n, 0u);
                    CodedArrayReader reader(out.data(), n);
                    EXPECT_EQ(reader.readLegacyArray(*coder, count, runs), values)
                        << "T " << t << (runs ? " with runs" : "") << ", spread " << spread << ", " << count;
                    EXPECT_EQ(reader.bytesRead(), n);
                }
}

} // namespace
