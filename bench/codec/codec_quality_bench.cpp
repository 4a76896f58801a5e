#include "tests/codec/pipeline/pipeline_fixture.h"

#include <benchmark/benchmark.h>

#include <cmath>

namespace {

struct CountingWriter : PacketWriter {
    static constexpr uint32_t kHeaderBytes = 12;
    uint64_t bytes = 0;
    uint32_t writePacket(const uint8_t*, int32_t, uint32_t length, uint32_t, bool, bool, bool, bool, bool, float,
                         int32_t, float) override
    {
        bytes += length + kHeaderBytes;
        return length + kHeaderBytes;
    }
};

double snrDb(const std::vector<double>& decoded, const std::vector<SourceFrame>& frames, float SourceFrame::*channel,
             std::size_t from)
{
    double signal = 0, noise = 0;
    for (std::size_t i = from; i < decoded.size(); ++i) {
        const double x = frames[(i * 5) % frames.size()].*channel;
        signal += x * x;
        noise += (decoded[i] - x) * (decoded[i] - x);
    }
    return 10.0 * std::log10(signal / noise);
}

// Quality per stream format and bit rate: the SNR of the reconstruction (what
// a decoder reproduces bit for bit) against the demodulator's output, and the
// bits per second actually sent, over the two-second music-like mix (signal 0)
// or a pair of tones (signal 1).
void codecQuality(benchmark::State& state)
{
    const auto& frames = state.range(4) == 0 ? demodulatedMusic() : demodulatedTones();
    const uint32_t blocks = static_cast<uint32_t>(frames.size() / kBlockFrames);
    for (auto _ : state) {
        TarvocomInstanceConfig config;
        config.stream.streamFormat = static_cast<int32_t>(state.range(0));
        config.stream.bitrate = static_cast<int32_t>(state.range(1));
        config.stream.plusMode = state.range(2) != 0;
        config.stream.variableBitrate = state.range(3) != 0;
        config.stream.resetInterval = 0.5f;
        CountingWriter writer;
        CollectingTap tap;
        BlockPipeline pipeline(&config, &writer);
        pipeline.setReconstructionTap(&tap);
        feedBlocks(pipeline, blocks, 0, frames);
        const std::size_t settled = 20 * 408;
        state.counters["snr_left_db"] = snrDb(tap.left, frames, &SourceFrame::left, settled);
        state.counters["snr_right_db"] = snrDb(tap.right, frames, &SourceFrame::right, settled);
        state.counters["kbps"] = 8.0 * static_cast<double>(writer.bytes) / (blocks * 0.010625) / 1000.0;
    }
}

} // namespace

BENCHMARK(codecQuality)
    ->ArgNames({"format", "kbps", "plus", "vbr", "signal"})
    ->ArgsProduct({{0}, {320, 400}, {0}, {0}, {0, 1}})
    ->ArgsProduct({{1, 2}, {320, 448, 576}, {0}, {0}, {0, 1}})
    ->ArgsProduct({{3}, {320, 640, 1000}, {0}, {0}, {0, 1}})
    ->ArgsProduct({{3}, {160, 256}, {1}, {0, 1}, {0, 1}})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
