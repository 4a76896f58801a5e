// The waveform drawing must put exactly the same rows on exactly the same
// layers as plotting every sample and every gap-filling sub-point one by one,
// since the browser's picture is compared pixel for pixel with other encoders.
// The point-by-point drawing is kept here as the reference.
#include "web/graphs/graph_workspace.h"
#include "web/graphs/waveform_gap_fill.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <numbers>
#include <random>
#include <vector>

namespace {

constexpr float kFullScale = 32768.0f;
constexpr float kRate = 192000.0f;

// The raster as the point-by-point drawing leaves it: per column and layer the rows reached.
class ReferenceRaster {
public:
    explicit ReferenceRaster(const GraphColumnRaster& table) : table_(table) {}

    int32_t top[GraphColumnRaster::kColumns][GraphColumnRaster::kLayers]{};
    int32_t bottom[GraphColumnRaster::kColumns][GraphColumnRaster::kLayers]{};
    int32_t scroll = 0;
    int32_t firstColumn = 0;

    void clear(int count)
    {
        for (int c = 0; c < count; ++c)
            for (int l = 0; l < GraphColumnRaster::kLayers; ++l) {
                top[c][l] = GraphColumnRaster::kNoTop;
                bottom[c][l] = GraphColumnRaster::kNoBottom;
            }
    }

    void splat(float x, float y)
    {
        const auto cx = static_cast<int32_t>(x);
        const auto cy = static_cast<int32_t>(y);
        if (static_cast<uint32_t>(cx) >= static_cast<uint32_t>(GraphColumnRaster::kColumns - 1)) return;
        const int i = static_cast<int>((x - static_cast<float>(cx)) * 8.0f) & 7;
        const int j = static_cast<int>((y - static_cast<float>(cy)) * 8.0f) & 7;
        const auto& layers = table_.splatLayers(j, i);
        reach(layers[0], cx, cy);
        reach(layers[1], cx + 1, cy);
        reach(layers[2], cx, cy + 1);
        reach(layers[3], cx + 1, cy + 1);
    }

private:
    void reach(int layer, int column, int32_t row)
    {
        top[column][layer] = std::min(top[column][layer], row);
        bottom[column][layer] = std::max(bottom[column][layer], row);
    }

    const GraphColumnRaster& table_;
};

// Every sample and every sub-point filling the gap to its predecessor, one splat each.
void drawPointByPoint(ReferenceRaster& r, const float* samples, int width, int height, int32_t n, int32_t m)
{
    const float pps = static_cast<float>(width - 1) / static_cast<float>(std::max(n, 1));
    const int q = height / 7;
    const int p = height - 2 * q;
    const float scale = static_cast<float>(p - 1) * 1.52587890625e-05f;
    const int yc = q + (p - 1) / 2;
    const float lowest = static_cast<float>(std::max(height - 2, 0));
    auto row = [&](float s) {
        const float y = static_cast<float>(yc) - s * scale;
        // The middle row is the truncated half height.
        if (!(y > -400000.0f && y < 400000.0f)) return static_cast<float>(height / 2); // NOLINT(bugprone-integer-division)
        return std::clamp(y, 0.0f, lowest);
    };
    r.clear(width + 4);
    r.scroll = width - 4 - static_cast<int32_t>(static_cast<float>(m) * pps + 0.5f);
    r.firstColumn = n > 0 ? static_cast<int32_t>((int64_t{width - 1} * m + n - 1) / n) : 0;
    const int32_t first = std::max(m - 1, 0);
    float px = static_cast<float>(first) * pps;
    float py = row(samples[first]);
    for (int32_t i = m; i < n; ++i) {
        const float x = static_cast<float>(i) * pps;
        const float y = row(samples[i]);
        const float steps = std::max(pps, std::fabs(y - py));
        if (i > 0 && steps > 1.0f) {
            const auto c = static_cast<int32_t>(steps);
            const float dx = pps / steps;
            const float dy = (y - py) / steps;
            for (int32_t k = 0; k < c; ++k) {
                px += dx;
                py += dy;
                r.splat(px, py);
            }
        }
        r.splat(x, y);
        px = x;
        py = y;
    }
}

enum class Signal { Tone19k, Tone1k, Mix, Overdriven, Square, Noise, NotFinite, Silence, SlowRamp };

float signalAt(Signal s, int32_t k, std::mt19937& random)
{
    const double t = k / static_cast<double>(kRate);
    const auto tone = [t](double f) { return std::sin(2.0 * std::numbers::pi * f * t); };
    switch (s) {
    case Signal::Tone19k: return kFullScale * 0.5f * static_cast<float>(tone(19000.0));
    case Signal::Tone1k: return kFullScale * 0.4f * static_cast<float>(tone(1000.0));
    case Signal::Mix:
        return kFullScale * static_cast<float>(0.4 * tone(1000.0) + 0.08 * tone(19000.0) +
                                               0.2 * tone(1000.0) * tone(38000.0));
    case Signal::Overdriven: return kFullScale * 3.0f * static_cast<float>(tone(3100.0));
    case Signal::Square: return tone(1000.0) >= 0.0 ? kFullScale : -kFullScale;
    case Signal::Noise: return std::uniform_real_distribution<float>(-kFullScale, kFullScale)(random);
    case Signal::NotFinite: {
        const float v = kFullScale * 0.7f * static_cast<float>(tone(5000.0));
        if (k % 97 == 13) return std::numeric_limits<float>::quiet_NaN();
        if (k % 89 == 7) return k % 2 ? std::numeric_limits<float>::infinity() : -1e30f;
        return v;
    }
    case Signal::Silence: return 0.0f;
    case Signal::SlowRamp: return -kFullScale + 2.0f * kFullScale * static_cast<float>(k % 5000) / 5000.0f;
    }
    return 0.0f;
}

struct Geometry {
    int width;
    int height;
    int32_t n;
    int32_t m;
};

// Full-page scopes (0.2 s and 0.025 s on 2048 columns), the browser's extremes of size,
// more pixels than samples, scrolling redraws and a long window.
constexpr Geometry kGeometries[] = {
    {2048, 200, 38400, 0}, {2048, 200, 4800, 0},   {2048, 2047, 38400, 0}, {801, 100, 8000, 7170},
    {1, 50, 1000, 0},      {2, 1, 500, 0},         {300, 7, 100, 0},       {2048, 3, 200, 0},
    {1000, 300, 1, 0},     {640, 480, 384000, 370000}, {2048, 200, 38400, 38399}, {1500, 1023, 2000, 1},
};

constexpr Signal kSignals[] = {Signal::Tone19k, Signal::Tone1k,    Signal::Mix,     Signal::Overdriven, Signal::Square,
                               Signal::Noise,   Signal::NotFinite, Signal::Silence, Signal::SlowRamp};

class WaveformDrawing : public testing::Test {
protected:
    std::unique_ptr<GraphWorkspace> graphs = std::make_unique<GraphWorkspace>();
    std::unique_ptr<ReferenceRaster> reference = std::make_unique<ReferenceRaster>(graphs->raster());

    // Draws the buffer's samples both ways and compares everything the record is made of.
    void expectSameAsReference(const Geometry& g)
    {
        drawPointByPoint(*reference, graphs->samples(), g.width, g.height, g.n, g.m);
        graphs->drawWaveformColumns(g.width, g.height, g.n, g.m);
        const GraphColumnRaster& r = graphs->raster();
        SCOPED_TRACE(testing::Message() << g.width << "x" << g.height << ", samples " << g.m << ".." << g.n);
        ASSERT_EQ(r.scroll, reference->scroll);
        ASSERT_EQ(r.firstColumn, reference->firstColumn);
        for (int c = 0; c < std::min(g.width + 4, GraphColumnRaster::kColumns); ++c) {
            for (int l = 1; l < GraphColumnRaster::kLayers; ++l) {
                ASSERT_EQ(r.top(l, c), reference->top[c][l]) << "column " << c << ", layer " << l;
                ASSERT_EQ(r.bottom(l, c), reference->bottom[c][l]) << "column " << c << ", layer " << l;
            }
            ASSERT_EQ(r.upperMark(c), GraphColumnRaster::kNoUpperMark);
            ASSERT_EQ(r.lowerMark(c), GraphColumnRaster::kNoLowerMark);
        }
    }
};

TEST_F(WaveformDrawing, SameRasterAsPlottingEveryPoint)
{
    for (const Signal signal : kSignals) {
        for (const Geometry& g : kGeometries) {
            std::mt19937 random(11);
            for (int32_t k = 0; k < g.n; ++k) graphs->samples()[k] = signalAt(signal, k, random);
            SCOPED_TRACE(testing::Message() << "signal " << static_cast<int>(signal));
            expectSameAsReference(g);
            if (HasFatalFailure()) return;
        }
    }
}

// Random sizes, windows and levels: the rounding of the sub-points' coordinates
// lands on every kind of pixel and eighth boundary.
TEST_F(WaveformDrawing, SameRasterForRandomSizesAndLevels)
{
    std::mt19937 random(2027);
    auto uniform = [&random](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random); };
    for (int trial = 0; trial < 400; ++trial) {
        const Geometry g{uniform(1, 2048), uniform(1, 2047), uniform(1, 20000), 0};
        const Geometry partial{g.width, g.height, g.n, trial % 3 == 0 ? uniform(0, g.n - 1) : 0};
        const auto signal = kSignals[static_cast<std::size_t>(uniform(0, std::size(kSignals) - 1))];
        const float gain = std::exp2(static_cast<float>(uniform(-40, 20)) / 8.0f);
        const float offset = static_cast<float>(uniform(-20000, 20000));
        for (int32_t k = 0; k < g.n; ++k) graphs->samples()[k] = gain * signalAt(signal, k, random) + offset;
        SCOPED_TRACE(testing::Message() << "trial " << trial);
        expectSameAsReference(partial);
        if (HasFatalFailure()) return;
    }
}

float ulpOf(float v) { return v == 0.0f ? 0.0f : std::nextafter(v, 1e30f) - v; }

// Gaps that start where single-precision rounding bites: y a few units of the
// last place below an eighth at the top of its binade (a step up rounds it
// onto the eighth, ties to even), x a few units below an eighth, and steps
// that are exact ties of x's last place; short gaps that cross the end of y's
// binade once and long ones that cross several. Both the general fill and the
// inline one of the drawing loop (where it takes the gap) must match.
TEST(WaveformGap, SubPointsAtRoundingEdgesMatchFloatSteps)
{
    GraphColumnRaster raster;
    auto reference = std::make_unique<ReferenceRaster>(raster);
    const float edgesY[] = {0.0f, 0.875f, 1.875f, 63.875f, 127.875f, 127.0f, 255.625f, 1023.875f, 64.0f, 12.5f};
    const float edgesX[] = {0.0f, 0.125f, 1.0f, 511.875f, 1023.875f, 1024.0f, 2000.125f, 7.5f};
    int checked = 0;
    int narrow = 0;
    auto gapMatches = [&](float px, float py, float dx, float dy, int32_t count, bool inline_) {
        raster.clearColumns(GraphColumnRaster::kColumns);
        reference->clear(GraphColumnRaster::kColumns);
        ColumnPairSplatter splatter(raster);
        if (!inline_)
            fillWaveformGap(splatter, px, py, dx, dy, count);
        else if (!fillNarrowGap(splatter, XSteps(px, dx), py, dy > 0.0f, count))
            return;
        splatter.finish();
        narrow += inline_ ? 1 : 0;
        float rx = px;
        float ry = py;
        for (int32_t k = 0; k < count; ++k) {
            rx += dx;
            ry += dy;
            reference->splat(rx, ry);
        }
        const int last = std::min(static_cast<int>(rx) + 2, GraphColumnRaster::kColumns);
        for (int c = static_cast<int>(px); c < last; ++c)
            for (int l = 1; l < GraphColumnRaster::kLayers; ++l) {
                ASSERT_EQ(raster.top(l, c), reference->top[c][l]) << "x " << px << " y " << py << " dx " << dx << " dy "
                                                                  << dy << " count " << count << " column " << c;
                ASSERT_EQ(raster.bottom(l, c), reference->bottom[c][l]) << "x " << px << " y " << py << " dx " << dx
                                                                        << " dy " << dy << " count " << count
                                                                        << " column " << c;
            }
        ++checked;
    };
    for (const float ey : edgesY)
        for (const float ex : edgesX)
            for (int ulpsY = -3; ulpsY <= 3; ++ulpsY)
                for (int ulpsX = -3; ulpsX <= 1; ++ulpsX)
                    for (const float dy : {1.0f, -1.0f})
                        for (const int tie : {0, 1})
                            for (const int32_t count : {7, 300})
                                for (const bool inline_ : {false, true}) {
                                    const float py = std::max(0.0f, ey + static_cast<float>(ulpsY) * ulpOf(ey));
                                    const float px = std::max(0.0f, ex + static_cast<float>(ulpsX) * ulpOf(ex));
                                    // A tie is half a unit of x's last place over a whole number of units.
                                    const float dx = tie ? (5.5f * ulpOf(px)) : 0.0371f;
                                    gapMatches(px, py, dx, dy, count, inline_);
                                    if (HasFatalFailure()) return;
                                }
    EXPECT_GT(checked, 10000);
    EXPECT_GT(narrow, 1000);
}

} // namespace
