/*
 * Writes the reply records of two graph widgets, a spectrum and a waveform. Both limit the
 * requested size, have the graph computed into a raster reached through call.graphs, and then put
 * the display state and the columns between beginRecord and finishRecord. The raster holds one
 * graph at a time, so its columns are written before another is computed.
 */
#include "params/p_wave.h"
#include "web/channels/widget_kinds.h"
#include "web/script/widget_type.h"
#include "web/graphs/graph_workspace.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr uint32_t kMpxMaxWidth = 1024;
constexpr uint32_t kMpxMaxHeight = 1023;
constexpr int32_t kWaveMaxWidth = 2048;
constexpr int32_t kWaveMaxHeight = 2047;
constexpr int32_t kZoomCentre = 32768;
constexpr float kZoomStep = 1.0333333f;

// A graph that fails this test still gets a record when due, with its display state and no
// columns.
bool drawable(const GroupCall& call, int32_t width)
{
    return width > 0 && call.param.isEnabled() && call.param.isShownInGui();
}

void putColumns(const GroupCall& call, int32_t from, int32_t to, bool withMarks)
{
    const GraphColumnRaster& raster = call.graphs.raster();
    for (int32_t x = from; x < to; ++x) {
        uint16_t w[8];
        raster.columnWords(x, w);
        if (withMarks) {
            // Joins a column to its left neighbour so the trace has no gaps. With upper marks 10
            // then 14 and lower marks 8 then 12, the second column sends 14 and 8. Column 0 is its
            // own neighbour.
            const int32_t left = std::max(x - 1, 0);
            w[6] = static_cast<uint16_t>(std::max(raster.upperMark(left), raster.upperMark(x)));
            w[7] = static_cast<uint16_t>(std::min(raster.lowerMark(left), raster.lowerMark(x)));
        }
        call.words->put(w, withMarks ? 8 : 6);
    }
}

} // namespace

void writeMpxGroup(const GroupCall& call)
{
    if (!call.due()) return;
    // The cast turns a negative size into a huge one, which ends at the maximum: -1 gives 1023
    // here, whereas the waveform's clamp gives 0.
    const uint32_t height = std::min(static_cast<uint32_t>(call.g(3)), kMpxMaxHeight);
    const uint32_t width = height == 0 ? 0 : std::min(static_cast<uint32_t>(call.g(2)), kMpxMaxWidth);
    const auto w = static_cast<int32_t>(width);
    const bool draw = drawable(call, w);
    if (draw) call.graphs.computeSpectrum(call.slot, w, static_cast<int>(height), static_cast<PMpx&>(call.param));
    const int32_t start = beginRecord(call, WidgetType::Mpx);
    putDisplayState(call, width, height);
    if (draw) putColumns(call, 0, w, false);
    finishRecord(call, start);
}

void writeWaveGroup(const GroupCall& call)
{
    auto& wave = static_cast<PWave&>(call.param);
    const int32_t height = std::clamp(call.g(3), 0, kWaveMaxHeight);
    const int32_t width = height == 0 ? 0 : std::clamp(call.g(2), 0, kWaveMaxWidth);
    // A zoom step changes the span whatever else the group asks; it is no
    // settings change. A step numbered as a press (number 6) is recorded as
    // it is done; a copy of one done was found by takePresses, and its
    // request writes nothing.
    const int32_t step = call.g(6);
    // Stands before the due test, so a zoom counts even when no record is written. 32768 leaves
    // the span alone, 32769 multiplies it by about 1.033 and 32767 divides it by the same. The
    // subtraction is done in 64 bits because a very negative number 5 would overflow 32.
    if (call.writes() && (step <= 0 || call.effects.takeStep(call.slot, step)))
        wave.scaleTimeSpan(std::pow(kZoomStep, static_cast<float>(int64_t{call.g(5)} - kZoomCentre)));
    if (!call.due()) return;
    const bool draw = drawable(call, width);
    // A repeating scope computes nothing: it sends the columns the last graph left.
    const bool repeats = wave.typeCode() == ParamTypeCode::WaveRepeat;
    if (draw && !repeats) call.graphs.computeWaveform(call.slot, width, height, wave, call.forced);
    const int32_t start = beginRecord(call, WidgetType::Wave);
    putDisplayState(call, width, height);
    if (draw) {
        const GraphColumnRaster& raster = call.graphs.raster();
        // Columns left of this one are not sent, and the client learns the start from the third
        // word below. A value of width means no columns follow.
        const int32_t first = std::clamp(raster.firstColumn, 0, width);
        call.words->put(wave.windowReady() ? 1 : 0);
        call.words->put(raster.scroll);
        call.words->put(first);
        // The span goes out as a whole number of 1/2048 units, so 1.5 is sent as 3072. A repeating
        // scope sends 0.
        call.words->put(repeats ? 0 : std::lround(wave.timeSpan() * 2048.0f));
        putColumns(call, first, width, true);
    }
    finishRecord(call, start);
}
