// Drawing one full-page scope: 0.2 s of 192 kHz samples (38400) on 2048
// columns and 200 rows, for a 1 kHz tone (gaps under a row between most
// samples) and a 19 kHz tone at -6 dB (gaps of about 14 rows, the worst case).
#include "web/graphs/graph_workspace.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <numbers>

namespace {

void BM_DrawWaveform(benchmark::State& state)
{
    constexpr int32_t kSamples = 38400;
    const auto frequency = static_cast<double>(state.range(0));
    auto graphs = std::make_unique<GraphWorkspace>();
    for (int32_t k = 0; k < kSamples; ++k)
        graphs->samples()[k] =
            16384.0f * static_cast<float>(std::sin(2.0 * std::numbers::pi * frequency * k / 192000.0));
    for (auto _ : state) {
        graphs->drawWaveformColumns(2048, 200, kSamples, 0);
        benchmark::DoNotOptimize(graphs->raster().top(3, 1000));
    }
}
BENCHMARK(BM_DrawWaveform)->Arg(1000)->Arg(19000)->Unit(benchmark::kMicrosecond);

} // namespace
