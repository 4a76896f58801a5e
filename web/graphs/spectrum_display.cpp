/*
 * Turns a client's newest block of samples into a spectrum curve in the raster. computeSpectrum
 * copies the block into the shared sample buffer, where window and transform work in place, so
 * their order matters. plotSpectrum then reads the result as pairs of floats, smooths it over
 * neighbouring bins and splats a joined curve on a logarithmic height scale.
 */
#include "params/p_wave.h"
#include "platform/real_fft.h"
#include "web/graphs/graph_workspace.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr float kMagnitudeLimit = 4294967296.0f;
constexpr float kFullScaleSum = 110000000.0f;
constexpr float kLogFloor = 1e-35f;
// -(2/9)/ln 10: a factor 10 in magnitude (20 dB) moves two ninths of the height.
constexpr float kHeightsPerLn = -0.09650988f;

// A NaN or huge magnitude counts as silence; otherwise it would also spoil the next two bins
// through the running sum.
float binMagnitude(const float* spectrum, int32_t bin)
{
    const float re = spectrum[2 * bin];
    const float im = spectrum[2 * bin + 1];
    const float b = 0.5f * std::sqrt(re * re + im * im);
    return (std::isnan(b) || b > kMagnitudeLimit) ? 0.0f : b;
}

} // namespace

GraphWorkspace::GraphWorkspace()
    : samples_(std::make_unique<float[]>(kSampleCapacity + 2)), analyser_(std::make_unique<BlackmanHarris>())
{
    platform::RealFft::forOrder(kSpectrumOrder);
}

void GraphWorkspace::computeSpectrum(int slot, int width, int height, PMpx& widget)
{
    // Clearing comes before the checks, so each early return leaves an empty graph.
    raster_.clearColumns(width);
    OldSamples* history = widget.source();
    // The analyser is built for one block size; a span set to anything else shows an empty graph.
    if (history == nullptr || widget.sampleCount() != kSpectrumSize || slot < 0 || slot >= kClientSlots) return;
    const int32_t end = history->positionSnapshot[slot].load() - kReadGap;
    // A block the history cannot supply whole (the writer reached it before
    // or while it was copied) shows an empty graph this round.
    if (!history->copyWindow(slot, end, kSpectrumSize, samples_.get())) return;
    float* s = samples_.get();
    analyser_->setSize(kSpectrumOrder);
    analyser_->applyWindow(s);
    platform::RealFft::forOrder(kSpectrumOrder)->forward(s);
    plotSpectrum(kSpectrumSize, width, height, history->historyRate());
}

void GraphWorkspace::plotSpectrum(int32_t n, int width, int height, float rate)
{
    // The cap of one half keeps bins at n / 2 or below: for n = 8192 the last bin is 4095, whose
    // second float is index 8191.
    const float share = std::min(0.5f, static_cast<float>(PMpx::kTopFrequency) / std::max(1.0f, rate));
    const auto bins = static_cast<int32_t>(static_cast<float>(n) * share);
    const float g = static_cast<float>(width - 1) / static_cast<float>(std::max(bins, 1));
    const auto limit = static_cast<int32_t>(4.0f * g);
    const float h = static_cast<float>(height);
    float b1 = 0.0f;
    float b2 = 0.0f;
    float x = 0.0f;
    float previousX = 0.0f;
    float previousY = 0.0f;
    for (int32_t i = 0; i < bins; ++i) {
        const float b = binMagnitude(samples_.get(), i);
        const float v = ((b2 + b1) + b) / kFullScaleSum + kLogFloor;
        b2 = b1;
        b1 = b;
        // Stopping 1.1 above the height leaves room for the row below: at height 100 the lowest y
        // is 98.9, touching rows 98 and 99.
        const float y = std::min(h * std::min(2.0f, std::max(0.0f, kHeightsPerLn * std::log(v))), h - 1.1f);
        if (i > 0) x += g;
        if (limit > 1 && i > 0) {
            const float dy = y - previousY;
            // With g = 2 the limit is 8, so a jump of 20 rows gets 8 sub-points, each 0.25 right
            // and 2.5 down.
            const float steps = std::min(static_cast<float>(limit), std::max(g, std::fabs(dy)));
            if (steps > 1.0f) {
                float px = previousX;
                float py = previousY;
                for (int j = 1; j <= static_cast<int>(steps); ++j) {
                    px += g / steps;
                    py += dy / steps;
                    raster_.splatPoint(px, py);
                }
            }
        }
        raster_.splatPoint(x, y);
        previousX = x;
        previousY = y;
    }
}
