/*
 * Checks the search for the nearest quantiser level and the choice of a mode by bit rate. Fixed
 * cases pin magnitudes to positions in double and float. A typed sweep then compares the search
 * with a plain forward walk, mode by mode, over whole magnitudes up to 70000. Both build a
 * Quantizer and hand one of its modes to nearestLevelPosition().
 */
#include "codec/tables/nearest_level.h"
#include "codec/tables/quantizer.h"
#include "codec/tables/quantizer_mode_selection.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

template <typename Level>
struct SearchCase {
    int mode;
    Level magnitude;
    int position;
};

template <typename Level>
void expectPositions(std::initializer_list<SearchCase<Level>> cases)
{
    const auto quantizer = std::make_unique<Quantizer<Level, 1>>(nullptr);
    for (const SearchCase<Level>& c : cases)
        EXPECT_EQ(nearestLevelPosition(quantizer->modes[c.mode], c.magnitude), c.position)
            << "mode " << c.mode << " magnitude " << c.magnitude;
}

TEST(NearestLevelDouble, QuotedCases)
{
    // Positions equal the magnitude at first and then fall behind as the levels spread out: in
    // mode 3, 30 gives 30 but 40 gives 38. Magnitudes 64246 and 64247 lie on either side of the
    // change to the last position, and 1e9 shows that a value far above the top stays there.
    expectPositions<double>({
        {0, 0, 0}, {0, 3, 3}, {0, 4, 4}, {0, 55106, 31}, {0, 1e9, 31},
        {3, 29, 29}, {3, 30, 30}, {3, 40, 38}, {3, 64246, 254}, {3, 64247, 255},
        {4, 65, 65}, {4, 66, 66}, {4, 72, 72}, {4, 73, 72}, {4, 100, 93},
        {4, 64251, 510}, {4, 64252, 511},
        {7, 65526, 4095},
    });
}

TEST(NearestLevelFloat, QuotedCases)
{
    expectPositions<float>({
        {0, 3, 3}, {0, 4, 4}, {0, 55106, 31},
        // 50711 is exactly halfway between levels 1964 and 1965: the tie goes up.
        {6, 50711, 1965},
        {7, 65526, 4095},
    });
}

// Walks every whole magnitude in increasing order with a running pointer, an
// independent way to the nearest level (ties up): the bisection must agree
// everywhere, and every position must be reachable.
template <typename Level>
class NearestLevelSweep : public ::testing::Test {};
using LevelTypes = ::testing::Types<double, float>;
TYPED_TEST_SUITE(NearestLevelSweep, LevelTypes);

TYPED_TEST(NearestLevelSweep, AgreesWithLinearWalkAndReachesEveryPosition)
{
    const auto quantizer = std::make_unique<Quantizer<TypeParam, 1>>(nullptr);
    for (int k = 0; k < kQuantizerModeCount; ++k) {
        const QuantizerMode<TypeParam>& mode = quantizer->modes[k];
        std::vector<bool> reached(mode.levelCount, false);
        int nearest = 0;
        for (int m = 0; m <= 70000; ++m) {
            const TypeParam magnitude = static_cast<TypeParam>(m);
            // With <= an equal distance moves on: between levels 10 and 12, magnitude 11 goes to
            // 12. As m only grows, the nearest position cannot fall, so the pointer need not step
            // back.
            while (nearest + 1 < mode.levelCount &&
                   mode.levels[nearest + 1] - magnitude <= magnitude - mode.levels[nearest])
                ++nearest;
            ASSERT_EQ(nearestLevelPosition(mode, magnitude), nearest) << "mode " << k << " magnitude " << m;
            reached[nearest] = true;
        }
        for (int i = 0; i < mode.levelCount; ++i) ASSERT_TRUE(reached[i]) << "mode " << k << " position " << i;
    }
}

TEST(QuantizerModeForBitRate, ThresholdsOfBothPrecisions)
{
    // A threshold belongs to the higher mode: 199 still gives 0 and 200 gives 1.
    const struct {
        int kbps;
        int mode;
    } cases[] = {
        {0, 0}, {199, 0}, {200, 1}, {263, 1}, {264, 2}, {320, 2}, {327, 2}, {328, 3}, {423, 3},
        {424, 4}, {527, 4}, {528, 5}, {576, 5}, {615, 5}, {616, 6}, {711, 6}, {712, 7}, {1000, 7},
    };
    for (const auto& c : cases) EXPECT_EQ(quantizerModeForBitRate(c.kbps), c.mode) << c.kbps;
}

} // namespace
