#include "tests/codec/pipeline/pipeline_fixture.h"
#include "tools/composite_generator/wav_file.h"

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace {

constexpr double kBlockSeconds = 0.010625;
// Ten seconds of blocks; the composites are two seconds long and wrap.
constexpr uint32_t kBlocks = 941;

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
    const std::size_t perLoop = frames.size() / kBlockFrames * kBlockFrames;
    double signal = 0, noise = 0;
    for (std::size_t i = from; i < decoded.size(); ++i) {
        const double x = frames[(i * 5) % perLoop].*channel;
        signal += x * x;
        noise += (decoded[i] - x) * (decoded[i] - x);
    }
    return 10.0 * std::log10(signal / noise);
}

const std::vector<SourceFrame>& framesOf(int64_t signal)
{
    return signal == 0 ? demodulatedMusic() : demodulatedTones();
}

// Quality per stream format and bit rate over ten seconds of the test
// composite (signal 0, the generator's music-like mix) or a pair of tones
// (signal 1): the SNR of the reconstruction, which a decoder reproduces bit
// for bit, against the demodulator's output (the first 20 blocks left out),
// the bits per second actually sent (12 header bytes per packet and the
// keyframes included) and their deviation from the configured rate.
void codecQuality(benchmark::State& state)
{
    const auto& frames = framesOf(state.range(4));
    const int32_t format = static_cast<int32_t>(state.range(0));
    const int32_t configured = static_cast<int32_t>(state.range(1));
    for (auto _ : state) {
        TarvocomInstanceConfig config;
        config.stream.streamFormat = format;
        config.stream.bitrate = KilobitsPerSecond{configured};
        config.stream.plusMode = state.range(2) != 0;
        config.stream.variableBitrate = state.range(3) != 0;
        CountingWriter writer;
        CollectingTap tap;
        BlockPipeline pipeline(&config, &writer);
        pipeline.setReconstructionTap(&tap);
        feedBlocks(pipeline, kBlocks, 0, frames);
        const std::size_t settled = 20 * 408;
        const double kbps = 8.0 * static_cast<double>(writer.bytes) / (kBlocks * kBlockSeconds) / 1000.0;
        state.counters["snr_left_db"] = snrDb(tap.left, frames, &SourceFrame::left, settled);
        state.counters["snr_right_db"] = snrDb(tap.right, frames, &SourceFrame::right, settled);
        state.counters["kbps"] = kbps;
        state.counters["deviation_pct"] = 100.0 * (kbps - configured) / configured;
    }
}

// The lossless reference: the bit rate flac --best needs for the same 192 kHz
// composite, quantised to 16 or 24 bits by sox.
void flacReference(benchmark::State& state)
{
    const auto& composite = state.range(0) == 0 ? musicComposite() : toneComposite();
    const int64_t bits = state.range(1);
    const std::string base = "/tmp/tarvo_quality_" + std::to_string(getpid());
    for (auto _ : state) {
        writeFloatWav(base + "_float.wav", 192000, composite);
        const std::string command =
            fmt::format("sox {0}_float.wav -b {1} {0}_int.wav && flac --best -s -f -o {0}.flac {0}_int.wav", base, bits);
        // The encoders run one at a time from the benchmark's only thread.
        if (std::system(command.c_str()) != 0) { // NOLINT(concurrency-mt-unsafe)
            state.SkipWithError("sox or flac failed");
            break;
        }
        const double seconds = static_cast<double>(composite.size()) / 192000.0;
        state.counters["kbps"] =
            8.0 * static_cast<double>(std::filesystem::file_size(base + ".flac")) / seconds / 1000.0;
    }
    for (const char* suffix : {"_float.wav", "_int.wav", ".flac"}) std::remove((base + suffix).c_str());
}

} // namespace

// Lowest, default and highest rates of the option tables: stream format 0
// 320..400; formats 1 to 3 320..800 (formats 1 and 2 work at 576 at most);
// Plus 176..800 with the default 256, with and without variable bit rate.
BENCHMARK(codecQuality)
    ->ArgNames({"format", "kbps", "plus", "vbr", "signal"})
    ->ArgsProduct({{0}, {320, 400}, {0}, {0}, {0, 1}})
    ->ArgsProduct({{1, 2}, {320, 448, 800}, {0}, {0}, {0, 1}})
    ->ArgsProduct({{3}, {320, 800}, {0}, {0}, {0, 1}})
    ->ArgsProduct({{3}, {176, 256, 800}, {1}, {0, 1}, {0, 1}})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(flacReference)->ArgNames({"signal", "bits"})->ArgsProduct({{0, 1}, {16, 24}})->Iterations(1);
