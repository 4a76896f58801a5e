#include "config/app_context.h"
#include "params/old_samples.h"
#include "params/p_wave.h"
#include "web/graphs/graph_workspace.h"
#include "web/graphs/wave_peak.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <memory>
#include <numbers>
#include <vector>

namespace {

constexpr float kRate = 192000.0f;
constexpr int kSlot = 3;

struct History {
    std::unique_ptr<OldSamples> samples = std::make_unique<OldSamples>(true);
    AppContext owner;
    std::unique_ptr<ClientTextBuffers> buffers = std::make_unique<ClientTextBuffers>();

    History() { samples->setRates(kRate); }

    // A sine of the amplitude (full scale 1) at the frequency, written in blocks as the audio callback does.
    void writeSine(float frequency, float amplitude, int count, int start = 0)
    {
        std::vector<float> block(1024);
        for (int done = 0; done < count; done += 1024) {
            for (int i = 0; i < 1024; ++i) {
                const double t = static_cast<double>(start + done + i) / kRate;
                block[static_cast<std::size_t>(i)] =
                    amplitude * static_cast<float>(std::sin(2.0 * std::numbers::pi * frequency * t));
            }
            samples->writeBlock(block.data(), 1024);
        }
        samples->syncClient(kSlot);
    }

    ParamContext context() { return {&owner, buffers.get()}; }
    // The scope widget over this history, showing timeSpan seconds.
    PWave scope(float timeSpan)
    {
        return PWave(context(), 10252, {.source = samples.get(), .timeSpan = timeSpan}, names("Scope"));
    }
    static ParamNames names(const char* key)
    {
        ParamNames n;
        n.key.set(key);
        n.section.set("Graphs");
        return n;
    }
};

TEST(SpectrumData, ToneOnABinLandsInItsColumnAndRow)
{
    History h;
    // Bin 800 of 8192 at 192 kHz: 18750 Hz, half of full scale.
    h.writeSine(18750.0f, 0.5f, 16384);
    PMpx mpx(h.context(), 10251, {.source = h.samples.get(), .timeSpan = -8192.0f}, History::names("Spectrum"));
    auto graphs = std::make_unique<GraphWorkspace>();
    graphs->computeSpectrum(kSlot, 1024, 100, mpx);
    const GraphColumnRaster& r = graphs->raster();

    int peakColumn = -1;
    int32_t peakRow = 9999;
    for (int x = 0; x < 1024; ++x)
        if (r.top(3, x) < peakRow) {
            peakRow = r.top(3, x);
            peakColumn = x;
        }
    // The smoothed sum peaks at bin 801 (bins 799..801): x = 801 * 1023 / 2645 = 309.8.
    // The sum is a quarter of 16384 * 8192 times a0 + a1 of the window: level 0.130 of the height.
    EXPECT_GE(peakColumn, 309);
    EXPECT_LE(peakColumn, 310);
    EXPECT_GE(peakRow, 12);
    EXPECT_LE(peakRow, 13);
    EXPECT_GT(r.top(3, 100), 80) << "far from the tone the level is near the floor";
}

TEST(SpectrumData, SilenceLiesOnTheBottomRow)
{
    History h;
    h.writeSine(1000.0f, 0.0f, 16384);
    PMpx mpx(h.context(), 10251, {.source = h.samples.get(), .timeSpan = -8192.0f}, History::names("Spectrum"));
    auto graphs = std::make_unique<GraphWorkspace>();
    graphs->computeSpectrum(kSlot, 300, 50, mpx);
    for (int x = 0; x < 299; ++x) {
        EXPECT_EQ(graphs->raster().top(1, x), 49) << x;
        EXPECT_EQ(graphs->raster().bottom(1, x), 49) << x;
    }
}

TEST(WaveformData, ScrollAndFirstColumnOfTheWorkedExample)
{
    auto graphs = std::make_unique<GraphWorkspace>();
    std::fill_n(graphs->samples(), 8000, 0.0f);
    graphs->drawWaveformColumns(801, 100, 8000, 7170);
    EXPECT_EQ(graphs->raster().scroll, 80);
    EXPECT_EQ(graphs->raster().firstColumn, 717);

    graphs->drawWaveformColumns(1, 100, 8000, 0);
    EXPECT_EQ(graphs->raster().scroll, -3);
    EXPECT_EQ(graphs->raster().firstColumn, 0);
}

TEST(WaveformData, RowsOfFullScaleNanAndTinyCanvases)
{
    auto graphs = std::make_unique<GraphWorkspace>();
    float* s = graphs->samples();
    s[0] = 32767.0f;
    s[1] = std::nanf("");
    s[2] = -32768.0f;
    // Height 70: margins of 10 rows, full scale from row 9.5 to row 58.5 around row 34;
    // the sample that is not a number sits on row 35.
    graphs->drawWaveformColumns(5, 70, 3, 0);
    int32_t top = 9999;
    int32_t bottom = 0;
    for (int x = 0; x < 5; ++x)
        for (int layer = 1; layer < 4; ++layer) {
            top = std::min(top, graphs->raster().top(layer, x));
            bottom = std::max(bottom, graphs->raster().bottom(layer, x));
        }
    EXPECT_EQ(top, 9);
    EXPECT_EQ(bottom, 59);
    // Samples lie 4/3 of a column apart: the middle one in column 1.
    EXPECT_LE(graphs->raster().top(3, 1), 35);
    EXPECT_GE(graphs->raster().bottom(3, 1), 35);
    graphs->drawWaveformColumns(3, 1, 3, 0);
    EXPECT_EQ(graphs->raster().top(3, 0), 0) << "one row high: everything on row 0";
}

TEST(WaveformData, TriggeredWindowIsCentredOnThePeak)
{
    History h;
    h.writeSine(1000.0f, 0.5f, 96 * 1024);
    PWave wave = h.scope(0.005f);
    auto graphs = std::make_unique<GraphWorkspace>();
    // The first request grows the history; the next one draws.
    graphs->computeWaveform(kSlot, 400, 140, wave, true);
    h.samples->syncClient(kSlot);
    h.writeSine(1000.0f, 0.5f, 96 * 1024, 96 * 1024);
    graphs->computeWaveform(kSlot, 400, 140, wave, true);
    // The first search of a client has no earlier end to start from; the next one finds a crest.
    h.writeSine(1000.0f, 0.5f, 8 * 1024, 192 * 1024);
    graphs->computeWaveform(kSlot, 400, 140, wave, true);
    ASSERT_TRUE(wave.windowReady());
    EXPECT_EQ(graphs->raster().scroll, 396);
    EXPECT_EQ(graphs->raster().firstColumn, 0);
    // Five periods of 1 kHz across 960 samples; the window's middle falls on a
    // crest of the smoothed signal, which trails the signal's own by the
    // smoothing's delay of about 17 samples (7 columns, 4 rows below the top).
    int32_t top = 9999;
    for (int x = 0; x < 400; ++x) top = std::min(top, graphs->raster().top(1, x));
    EXPECT_LE(std::abs(graphs->raster().top(1, 200) - top), 6);

    // A triggered picture stands still: the next window shows the same curve.
    std::vector<uint16_t> first(6 * 400);
    for (int x = 0; x < 400; ++x) graphs->raster().columnWords(x, first.data() + 6 * x);
    h.writeSine(1000.0f, 0.5f, 8 * 1024, 200 * 1024);
    graphs->computeWaveform(kSlot, 400, 140, wave, false);
    std::vector<uint16_t> second(6 * 400);
    for (int x = 0; x < 400; ++x) graphs->raster().columnWords(x, second.data() + 6 * x);
    int differing = 0;
    for (std::size_t i = 0; i < first.size(); ++i) differing += std::abs(first[i] - second[i]) > 1;
    EXPECT_LT(differing, 40) << "at most a sub-sample of jitter";
}

// A browser may ask for a picture one column wide; it is drawn whole, with
// nothing kept from the last one.
TEST(WaveformData, OneColumnPictureIsDrawnWhole)
{
    History h;
    h.writeSine(1000.0f, 0.0f, 96 * 1024);
    PWave wave = h.scope(0.005f);
    auto graphs = std::make_unique<GraphWorkspace>();
    graphs->computeWaveform(kSlot, 1, 140, wave, true);
    h.samples->syncClient(kSlot);
    for (int k = 1; k <= 3; ++k) {
        h.writeSine(1000.0f, 0.0f, 256, 96 * 1024 + 256 * (k - 1));
        graphs->computeWaveform(kSlot, 1, 140, wave, false);
        EXPECT_EQ(graphs->raster().firstColumn, 0) << k;
    }
}

TEST(WaveformData, PeakReadOut)
{
    History h;
    h.writeSine(1000.0f, 0.25f, 8192);
    PWave wave = h.scope(0.025f);
    const WavePeak peak = readWavePeak(wave, kSlot);
    EXPECT_NEAR(peak.value, 0.25f, 0.002f);
    EXPECT_NEAR(peak.decibels, -12.04f, 0.1f);
}

// The peak of a history of 25000 samples (the first ring of 24000 wrapped once,
// the newest sample at ring index 999) that are 0 but for the given ones.
WavePeak peakOfRing(const std::map<int, float>& samples)
{
    History h;
    std::vector<float> all(25000, 0.0f);
    for (const auto& [index, value] : samples) all[static_cast<std::size_t>(index)] = value;
    for (std::size_t done = 0; done < all.size(); done += 1000) h.samples->writeBlock(all.data() + done, 1000);
    h.samples->syncClient(kSlot);
    PWave wave = h.scope(0.025f);
    return readWavePeak(wave, kSlot);
}

// The window is the 1024 samples that end 256 before the newest: ring indices
// 23720 to 23999, then 0 to 743 after the wrap.
TEST(WaveformData, PeakWindowWrapsAndLevelsKeepTheirFloor)
{
    ASSERT_EQ(OldSamples::kInitialLength, 24000);
    struct Case {
        std::map<int, float> samples;
        float value;
        float decibels;
    } cases[] = {
        {{}, 0.0f, -120.0f},
        {{{24000 + 743, 1.0f}}, 1.0f, 0.0f},
        {{{23720, -0.5f}}, 0.5f, -6.0206f},
        {{{24100, 2.0f}}, 2.0f, 6.0206f},
        {{{23719, 0.9f}, {24000 + 744, 0.9f}, {24000 + 743, 0.25f}}, 0.25f, -12.0412f},
        {{{23719, 0.9f}, {24999, 0.9f}}, 0.0f, -120.0f},
    };
    for (const Case& c : cases) {
        const WavePeak peak = peakOfRing(c.samples);
        EXPECT_NEAR(peak.value, c.value, 1e-6f) << c.samples.size();
        EXPECT_NEAR(peak.decibels, c.decibels, 1e-3f) << c.samples.size();
    }
}

} // namespace
