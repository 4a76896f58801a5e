// Quality of the codec on the composites of the test tools: the real-music
// test composite (Debian's planetblupi music with the test station's RDS) and
// a stereo pair of tones with the same RDS, each demodulated by the real
// demodulator. Every packet of ten seconds goes through the packet framer and
// is decoded by the independent test decoder.

#include "config/encoder_settings.h"
#include "tests/codec/pipeline/decoded_run.h"
#include "tests/codec/pipeline/pipeline_fixture.h"
#include "tools/composite_generator/wav_file.h"
#include "tools/test_decoder/block_report.h"

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace {

constexpr uint32_t kCodingRate = 38400;
constexpr uint32_t kDecimation = 192000 / kCodingRate;
constexpr double kBlockSeconds = double(kBlockFrames) / 192000.0;
constexpr uint32_t kBlocks = 941; // ten seconds
// The first blocks hold the demodulator's start and the music's fade-in.
constexpr std::size_t kSettledSamples = 20 * kBlockFrames / kDecimation;

const std::vector<SourceFrame>& framesOf(int64_t signal)
{
    static const std::vector<SourceFrame> music = demodulatedFile(TARVO_TEST_COMPOSITE);
    static const std::vector<SourceFrame> tones = demodulatedFile(TARVO_TEST_TONES);
    return signal == 0 ? music : tones;
}

struct Snr {
    double whole = 0;
    double worstSecond = 0; // the lowest of the run's whole seconds
};

double decibels(double signal, double noise) { return 10.0 * std::log10(signal / noise); }

// Decoded against the demodulator's output at the coding rate (every fifth frame).
Snr snrOf(const std::vector<float>& decoded, const std::vector<SourceFrame>& frames, float SourceFrame::*channel)
{
    double signal = 0, noise = 0, secondSignal = 0, secondNoise = 0;
    Snr snr{0, INFINITY};
    for (std::size_t i = kSettledSamples; i < decoded.size(); ++i) {
        const double x = frames[i * kDecimation].*channel;
        const double e = decoded[i] - x;
        secondSignal += x * x;
        secondNoise += e * e;
        if ((i - kSettledSamples + 1) % kCodingRate == 0) {
            snr.worstSecond = std::min(snr.worstSecond, decibels(secondSignal, secondNoise));
            signal += secondSignal;
            noise += secondNoise;
            secondSignal = secondNoise = 0;
        }
    }
    snr.whole = decibels(signal + secondSignal, noise + secondNoise);
    return snr;
}

// Per stream format and bit rate: the SNR of the decoded left and right
// against the demodulator's output (over the run and in its worst second),
// the bits per second the data packets
// (header and payload, keyframes included, redundancy packets not) actually
// took, and their deviation from the configured rate.
void codecQuality(benchmark::State& state)
{
    const auto& frames = framesOf(state.range(4));
    if (frames.size() < kBlocks * kBlockFrames) {
        state.SkipWithError("cannot read the test composites");
        return;
    }
    const auto configured = static_cast<int32_t>(state.range(1));
    for (auto _ : state) {
        TarvocomInstanceConfig config;
        config.stream.streamFormat = static_cast<int32_t>(state.range(0));
        config.stream.bitrate = KilobitsPerSecond{configured};
        config.stream.plusMode = state.range(2) != 0;
        config.stream.variableBitrate = state.range(3) != 0;
        config.stream.resetInterval = EncoderSettings{}.resetInterval; // a keyframe every 0.5 s, as the settings default
        test_decoder::DecodedAudio audio;
        test_decoder::DecodeSummary summary;
        uint64_t bytes = 0;
        encodeAndDecode(config, frames, kBlocks, [&](const test_decoder::DecodedBlock& block, uint32_t packetBytes) {
            audio.append(block, kCodingRate);
            summary.count(block);
            bytes += packetBytes;
        });
        const double kbps = 8.0 * static_cast<double>(bytes) / (kBlocks * kBlockSeconds) / 1000.0;
        const Snr left = snrOf(audio.leftFloat(), frames, &SourceFrame::left);
        const Snr right = snrOf(audio.rightFloat(), frames, &SourceFrame::right);
        state.counters["snr_left_db"] = left.whole;
        state.counters["snr_right_db"] = right.whole;
        state.counters["worst_1s_left_db"] = left.worstSecond;
        state.counters["worst_1s_right_db"] = right.worstSecond;
        state.counters["kbps"] = kbps;
        state.counters["deviation_pct"] = 100.0 * (kbps - configured) / configured;
        state.counters["undecoded"] = static_cast<double>(summary.waiting + summary.malformed);
    }
}

// What flac --best is given: the 192 kHz composite itself (0) or the
// demodulated left and right at the coding rate (1), both the same ten seconds
// that the codec codes, as 32-bit float WAV.
bool writeLosslessSource(int64_t signal, int64_t source, const std::string& base)
{
    const auto& frames = framesOf(signal);
    if (source == 0) {
        std::vector<float> composite(kBlocks * kBlockFrames);
        for (std::size_t i = 0; i < composite.size(); ++i) composite[i] = frames[i].composite;
        return writeFloatWav(base + "_float.wav", 192000, composite);
    }
    std::vector<float> left, right;
    for (std::size_t i = 0; i < kBlocks * kBlockFrames; i += kDecimation) {
        left.push_back(frames[i].left);
        right.push_back(frames[i].right);
    }
    return writeFloatWav(base + "_l.wav", kCodingRate, left) && writeFloatWav(base + "_r.wav", kCodingRate, right) &&
           // NOLINTNEXTLINE(concurrency-mt-unsafe): run from the benchmark's only thread
           std::system(fmt::format("sox -M {0}_l.wav {0}_r.wav {0}_float.wav", base).c_str()) == 0;
}

// The lossless reference: the bit rate flac --best needs for the same
// material, quantised by sox to 16 or 24 bits without dither.
void flacReference(benchmark::State& state)
{
    const std::string base = "/tmp/tarvo_quality_" + std::to_string(getpid());
    if (framesOf(state.range(0)).size() < kBlocks * kBlockFrames || !writeLosslessSource(state.range(0), state.range(1), base)) {
        state.SkipWithError("cannot write the material for flac");
        return;
    }
    // Raw integers, since flac warns about the header sox writes for 24 bits.
    const bool composite = state.range(1) == 0;
    const std::string command = fmt::format(
        "sox {0}_float.wav -D -b {1} -e signed-integer -t raw {0}.raw && flac --best -s -f --endian=little "
        "--sign=signed --channels={2} --bps={1} --sample-rate={3} -o {0}.flac {0}.raw",
        base, state.range(2), composite ? 1 : 2, composite ? 192000 : kCodingRate);
    for (auto _ : state) {
        // The encoders run one at a time from the benchmark's only thread.
        if (std::system(command.c_str()) != 0) { // NOLINT(concurrency-mt-unsafe)
            state.SkipWithError("sox or flac failed");
            break;
        }
        state.counters["kbps"] = 8.0 * static_cast<double>(std::filesystem::file_size(base + ".flac")) /
                                 (kBlocks * kBlockSeconds) / 1000.0;
    }
    for (const char* suffix : {"_float.wav", "_l.wav", "_r.wav", ".raw", ".flac"})
        std::remove((base + suffix).c_str());
}

} // namespace

// Lowest, default and highest rates of the option tables: stream format 0
// 320 (default) to 400; formats 1 to 3 320 (default) to 800, where formats 1
// and 2 work at 576 at most; Plus 176 to 800 with the default 256, with and
// without variable bit rate (noise level and maximum at their defaults).
BENCHMARK(codecQuality)
    ->ArgNames({"format", "kbps", "plus", "vbr", "signal"})
    ->ArgsProduct({{0}, {320, 400}, {0}, {0}, {0, 1}})
    ->ArgsProduct({{1, 2}, {320, 576, 800}, {0}, {0}, {0, 1}})
    ->ArgsProduct({{3}, {320, 800}, {0}, {0}, {0, 1}})
    ->ArgsProduct({{3}, {176, 256, 800}, {1}, {0, 1}, {0, 1}})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(flacReference)
    ->ArgNames({"signal", "lr", "bits"})
    ->ArgsProduct({{0, 1}, {0, 1}, {16, 24}})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
