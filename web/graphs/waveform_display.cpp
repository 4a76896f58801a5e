#include "params/p_wave.h"
#include "web/graphs/graph_workspace.h"
#include "web/graphs/waveform_gap_fill.h"
#include "web/graphs/waveform_trigger.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <mutex>

namespace {

constexpr auto kClientMutexWait = std::chrono::milliseconds(500);
constexpr int kRedrawOverlap = 3;
constexpr float kClipRows = 400000.0f;

// The row of a sample on a canvas of the given height, four samples at a
// time: full scale fills the middle five sevenths; a sample far outside it
// (or not a number) lies on the middle row, and every row leaves room for
// the row below it.
class SampleRows {
public:
    explicit SampleRows(int height)
    {
        const int q = height / 7;
        const int p = height - 2 * q;
        centre_ = static_cast<float>(q + (p - 1) / 2); // NOLINT(bugprone-integer-division): the centre is a whole row
        scale_ = static_cast<float>(p - 1) * 1.52587890625e-05f;
        lowest_ = static_cast<float>(std::max(height - 2, 0));
        middle_ = static_cast<float>(height / 2); // NOLINT(bugprone-integer-division): the truncated half height
    }

    FloatLanes of(FloatLanes s) const
    {
        const FloatLanes y = centre_ - s * scale_;
        const IntLanes inside = (y > -kClipRows) & (y < kClipRows);
        FloatLanes clamped = y < 0.0f ? FloatLanes{} : y;
        clamped = lowest_ < clamped ? splat(lowest_) : clamped;
        return inside ? clamped : splat(middle_);
    }
    float of(float s) const { return of(splat(s))[0]; }

private:
    static FloatLanes splat(float v) { return FloatLanes{v, v, v, v}; }

    float centre_;
    float scale_;
    float lowest_;
    float middle_;
};

// Samples new to the client since its last picture; -1 for a full picture.
int32_t advanceSinceLastPicture(PWave& wave, OldSamples& h, int idx, bool forced, float rate)
{
    if (forced) return -1;
    float t = static_cast<float>(h.samplesSinceTrigger[idx].exchange(0)) / std::max(1.0f, rate);
    if (!(t > 0.0f)) t = -1.0f;
    if (wave.viewChanged.exchange(false)) t = -1.0f;
    return t >= 0.0f ? static_cast<int32_t>(rate * t + 0.5f) : -1;
}

} // namespace

void GraphWorkspace::computeWaveform(int slot, int width, int height, PWave& wave, bool forced)
{
    raster_.scroll = 0;
    raster_.firstColumn = 0;
    const int idx = slot + wave.clientOffset();
    OldSamples* h = wave.source();
    if (idx < 0 || idx >= kClientSlots || h == nullptr) return;
    const int32_t n = wave.sampleCount();
    // An empty window (a history without a rate yet) or one beyond the buffer is not drawn.
    if (n <= 0 || n > kSampleCapacity) return;
    std::unique_lock lock(*wave.displayMutex(slot), std::defer_lock);
    (void)lock.try_lock_for(kClientMutexWait);
    if (!wave.requestWindow(slot, 0.0f, n)) return;
    findTrigger(wave, slot, n);
    const float rate = h->historyRate();
    const int32_t f = advanceSinceLastPicture(wave, *h, idx, forced, rate);
    int32_t kept = (f > 0 && f < n) ? n - f : 0;
    if (wave.windowReady()) kept = 0;
    const float pps = static_cast<float>(width - 1) / static_cast<float>(std::max(n, 1));
    // A picture one column wide has no room to scroll and is drawn whole.
    const float overlap = pps > 0.0f ? static_cast<float>(kRedrawOverlap) / pps + 0.5f : static_cast<float>(n);
    const int32_t m = std::max(0, kept - static_cast<int32_t>(std::min(overlap, static_cast<float>(n))));
    const float phase = wave.triggerOffset[idx].load();
    int32_t end = h->positionSnapshot[idx].load() - static_cast<int32_t>(rate * phase + 0.5f);
    if (phase == 0.0f) end -= kReadGap * h->interpolationFactor;
    const int32_t first = std::max(m - 1, 0);
    // A window the history cannot supply whole (the writer reached it before
    // or while it was copied) is not drawn: the picture is empty this round.
    if (!h->copyWindow(idx, end, n - first, samples_.get() + first)) {
        raster_.clearColumns(width + 4);
        return;
    }
    drawWaveformColumns(width, height, n, m);
}

void GraphWorkspace::drawWaveformColumns(int width, int height, int32_t n, int32_t m)
{
    const float pps = static_cast<float>(width - 1) / static_cast<float>(std::max(n, 1));
    const SampleRows rows(height);
    raster_.clearColumns(width + 4);
    raster_.scroll = width - 4 - static_cast<int32_t>(static_cast<float>(m) * pps + 0.5f);
    raster_.firstColumn = n > 0 ? static_cast<int32_t>((int64_t{width - 1} * m + n - 1) / n) : 0;
    const int32_t first = std::max(m - 1, 0);
    float px = static_cast<float>(first) * pps;
    float py = rows.of(samples_[static_cast<std::size_t>(first)]);
    ColumnPairSplatter pen(raster_);
    const FloatLanes perSample = {pps, pps, pps, pps};
    FloatLanes lastYs = {py, py, py, py};
    FloatLanes lastXs = {px, px, px, px};
    // Four samples at a time to their points, the points' eighth cells,
    // floor(8 x) and floor(8 y) (both are at or above 0), and the steps and x
    // steps of the gaps to their predecessors.
    for (int32_t quad = m; quad < n; quad += 4) {
        const int32_t inQuad = std::min(4, n - quad);
        FloatLanes s{};
        std::memcpy(&s, samples_.get() + quad, sizeof(float) * static_cast<std::size_t>(inQuad));
        const FloatLanes ys = rows.of(s);
        const FloatLanes xs = __builtin_convertvector(IntLanes{quad, quad + 1, quad + 2, quad + 3}, FloatLanes) * pps;
        const IntLanes cellX = __builtin_convertvector(xs * 8.0f, IntLanes);
        const IntLanes cellY = __builtin_convertvector(ys * 8.0f, IntLanes);
        const FloatLanes rise = ys - __builtin_shufflevector(lastYs, ys, 3, 4, 5, 6);
        const auto distance = reinterpret_cast<FloatLanes>(reinterpret_cast<IntLanes>(rise) & 0x7FFFFFFF);
        const FloatLanes stepsOf = perSample < distance ? distance : perSample;
        const FloatLanes dxOf = perSample / stepsOf;
        const XStepUnits units = xStepUnits(__builtin_shufflevector(lastXs, xs, 3, 4, 5, 6), dxOf);
        lastYs = ys;
        lastXs = xs;
        for (int k = 0; k < inQuad; ++k) {
            const float x = xs[k];
            const float y = ys[k];
            const float steps = stepsOf[k];
            if (quad + k > 0 && steps > 1.0f) {
                const float dx = dxOf[k];
                const auto count = static_cast<int32_t>(steps);
                // With more samples than columns the gap steps by exactly one row (dy is y - py over |y - py|).
                if (!(pps <= 1.0f &&
                      fillNarrowGap(pen, XSteps(px, units.units[k], units.usable[k] != 0), py, y > py, count))) {
                    // The general walk takes the pen by reference; a copy keeps the loop's own in registers.
                    ColumnPairSplatter held = pen;
                    fillWaveformGap(held, px, py, dx, rise[k] / steps, count);
                    pen = held;
                }
            }
            pen.splatColumnRows(cellX[k] >> 3, cellX[k] & 7, cellY[k] & 7, cellY[k] >> 3, cellY[k] >> 3);
            px = x;
            py = y;
        }
    }
    pen.finish();
}
