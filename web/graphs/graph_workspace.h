#pragma once

#include "web/graphs/blackman_harris.h"
#include "web/graphs/graph_column_raster.h"

#include <memory>

class PMpx;
class PWave;

// The state the browser's graphs are computed in: one per server, used only
// by the request that holds the server mutex. Nothing here allocates after
// construction.
class GraphWorkspace {
public:
    // Room for the longest waveform window (10 s at the highest input rate) and the spectrum.
    static constexpr int32_t kSampleCapacity = 8448000;
    static constexpr int kSpectrumOrder = 13;
    static constexpr int32_t kSpectrumSize = 1 << kSpectrumOrder;
    // Samples between the end of an analysed block and the client's position.
    static constexpr int32_t kReadGap = 256;

    GraphWorkspace();

    // Columns 0 .. width - 1 of the raster: the spectrum of the newest block
    // the client slot may see, 0 dB on row 0 and 90 dB over the height.
    void computeSpectrum(int slot, int width, int height, PMpx& widget);

    // Columns 0 .. width + 3 of the raster and its scroll and first column:
    // the client's window of the wave, triggered or scrolling.
    void computeWaveform(int slot, int width, int height, PWave& wave, bool forced);

    GraphColumnRaster& raster() { return raster_; }
    const GraphColumnRaster& raster() const { return raster_; }
    float* samples() { return samples_.get(); }

    // Plots samples m .. n - 1 of the sample buffer over width x height pixels;
    // the height is at most 2047 rows, as the update channel limits it.
    void drawWaveformColumns(int width, int height, int32_t n, int32_t m);

private:
    void plotSpectrum(int32_t n, int width, int height, float rate);

    GraphColumnRaster raster_;
    std::unique_ptr<float[]> samples_;
    std::unique_ptr<BlackmanHarris> analyser_;
};
