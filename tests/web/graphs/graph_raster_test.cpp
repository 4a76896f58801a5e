#include "web/graphs/graph_column_raster.h"

#include <gtest/gtest.h>

#include <random>

namespace {

// The splat table as printed with the raster's rule: per vertical eighth, per
// horizontal eighth, the layers of own, right, below and below-right pixels.
constexpr const char* kSplatTable[8][8] = {
    {"3000", "3000", "3100", "3100", "2200", "1300", "1300", "0300"},
    {"3000", "3000", "3100", "3100", "2200", "1300", "1300", "0300"},
    {"3010", "3010", "3110", "2100", "2200", "1200", "1301", "0301"},
    {"3010", "3010", "2010", "2110", "2211", "1201", "0201", "0301"},
    {"2020", "2020", "2020", "2121", "2222", "1212", "0202", "0202"},
    {"1030", "1030", "1020", "1021", "1122", "0112", "0102", "0103"},
    {"1030", "1030", "1031", "0021", "0022", "0012", "0113", "0103"},
    {"0030", "0030", "0031", "0031", "0022", "0013", "0013", "0003"},
};

TEST(GraphRaster, SplatTableFollowsTheRule)
{
    GraphColumnRaster raster;
    for (int j = 0; j < 8; ++j)
        for (int i = 0; i < 8; ++i)
            for (int k = 0; k < 4; ++k)
                EXPECT_EQ(raster.splatLayers(j, i)[static_cast<std::size_t>(k)], kSplatTable[j][i][k] - '0')
                    << j << "," << i << "," << k;
}

TEST(GraphRaster, PointsReachTheirLayers)
{
    GraphColumnRaster raster;
    raster.clearColumns(8);
    raster.splatPoint(2.0f, 10.0f); // a corner: only its own pixel, on layer 3
    EXPECT_EQ(raster.top(3, 2), 10);
    EXPECT_EQ(raster.top(1, 3), 9999);
    EXPECT_EQ(raster.top(2, 3), 9999);
    raster.splatPoint(2.0f, 40.0f);
    EXPECT_EQ(raster.top(3, 2), 10);
    EXPECT_EQ(raster.bottom(3, 2), 40);
    raster.splatPoint(4.5f, 20.5f); // the middle: all four on layer 2
    EXPECT_EQ(raster.top(2, 4), 20);
    EXPECT_EQ(raster.bottom(2, 4), 21);
    EXPECT_EQ(raster.top(2, 5), 20);
    EXPECT_EQ(raster.bottom(2, 5), 21);
    uint16_t w[6];
    raster.columnWords(7, w);
    EXPECT_EQ(std::vector<uint16_t>(w, w + 6), (std::vector<uint16_t>{9999, 9999, 9999, 10000, 10000, 10000}));
}

// The spectrum's ten-step column rule, written out step by step as the
// display defines it, to check the compact implementation against.
std::vector<int32_t> tenStepRule(int32_t a1, int32_t a2, int32_t a3, int32_t b1, int32_t b2, int32_t b3)
{
    const int32_t t2 = a2 == 9999 ? a1 : a2;
    const int32_t t3 = a3 == 9999 ? t2 : a3;
    const int32_t u3 = b3 == 0 ? t3 : b3;
    const int32_t u2 = b2 != 0 ? b2 : (u3 != 0 ? u3 : b1);
    const int32_t u1 = b1 != 0 ? b1 : u2;
    const int32_t e3 = u3 == 0 ? u2 : u3;
    const int32_t s3 = t3 == 0 ? e3 : t3;
    const int32_t s2 = t2 == 0 ? s3 : t2;
    const int32_t s1 = a1 == 0 ? s2 : a1;
    return {s1, s2, s3, e3 + 1, u2 + 1, u1 + 1};
}

TEST(GraphRaster, ColumnWordsMatchTheSpectrumRule)
{
    std::mt19937 random(7);
    std::uniform_int_distribution<int> pick(0, 4);
    const int32_t rows[] = {0, 9999, 3, 17, 40};
    for (int trial = 0; trial < 3000; ++trial) {
        GraphColumnRaster raster;
        raster.clearColumns(2);
        // Reach random layers at random rows through corner points (own pixel, layer 3) and
        // points whose own pixel lands on layers 2 and 1.
        const float fractions[] = {0.0f, 0.5f, 0.0f};
        const float vertical[] = {0.0f, 0.5f, 0.75f};
        for (int p = 0; p < 3; ++p) {
            const int32_t row = rows[pick(random)];
            if (row == 9999) continue;
            raster.splatPoint(fractions[p], static_cast<float>(row) + vertical[p]);
        }
        uint16_t w[6];
        raster.columnWords(0, w);
        const auto expected = tenStepRule(raster.top(1, 0), raster.top(2, 0), raster.top(3, 0), raster.bottom(1, 0),
                                          raster.bottom(2, 0), raster.bottom(3, 0));
        for (int k = 0; k < 6; ++k) ASSERT_EQ(w[k], static_cast<uint16_t>(expected[static_cast<std::size_t>(k)]));
    }
}

} // namespace
