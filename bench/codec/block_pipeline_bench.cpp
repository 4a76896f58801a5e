#include "tests/codec/pipeline/pipeline_fixture.h"
#include "tools/composite_generator/wav_file.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <pthread.h>
#include <sched.h>
#include <string>
#include <sys/resource.h>
#include <unistd.h>

// Every allocation of the process is counted, so the steady state of the
// block thread can be shown to allocate nothing.
namespace {
std::atomic<uint64_t> allocations{0};
}

void* operator new(std::size_t bytes)
{
    allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(bytes ? bytes : 1)) return p;
    throw std::bad_alloc();
}
// g++ cannot see that the replaced operator new above is malloc.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
#pragma GCC diagnostic pop

namespace {

// Packets are counted and dropped, as a framer that costs nothing.
struct CountingWriter : PacketWriter {
    uint64_t bytes = 0;
    uint32_t writePacket(const uint8_t*, int32_t, uint32_t length, uint32_t, bool, bool, bool, bool, bool, float,
                         int32_t, float) override
    {
        bytes += length + 12;
        return length + 12;
    }
};

// The first CPU the process may run on (as `taskset` left it), so that the
// benchmark stays on the core it was given.
int firstAllowedCpu()
{
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    if (sched_getaffinity(0, sizeof allowed, &allowed) == 0)
        for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
            if (CPU_ISSET(cpu, &allowed)) return cpu;
    return 0;
}

// The test composite (real stereo music with RDS) through the demodulator.
const std::vector<SourceFrame>& demodulatedRealMusic()
{
    static const std::vector<SourceFrame> frames = demodulatedFile(TARVO_TEST_COMPOSITE);
    return frames;
}

// Demodulated frames in (the synthetic music mix, or with a third argument
// of 1 the test composite's real music), payloads out, both channels,
// everything on one core:
// the block thread and the encoder's worker share the first allowed CPU. The
// time is the CPU time of the whole process (both threads), so realtime_x is
// seconds of audio per CPU second, which a busy machine does not distort.
void blockPipeline(benchmark::State& state)
{
    static const int cpu = firstAllowedCpu();
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(cpu, &one);
    pthread_setaffinity_np(pthread_self(), sizeof one, &one);
    const auto& frames = state.range(2) == 1 ? demodulatedRealMusic() : demodulatedMusic();
    if (frames.empty()) {
        state.SkipWithError("cannot read " TARVO_TEST_COMPOSITE);
        return;
    }
    TarvocomInstanceConfig config;
    config.stream.streamFormat = static_cast<int32_t>(state.range(0));
    config.stream.bitrate = KilobitsPerSecond{static_cast<int32_t>(state.range(1))};
    config.stream.resetInterval = 0.5f;
    CountingWriter writer;
    auto pipeline = std::make_unique<BlockPipeline>(&config, &writer);
    feedBlocks(*pipeline, 50, 0, frames); // encoder built, first keyframes written
    const uint32_t available = static_cast<uint32_t>(frames.size()) / kBlockFrames;
    uint32_t block = 0;
    const uint64_t allocationsBefore = allocations.load();
    for (auto _ : state) {
        pipeline->processBlock(frames.data() + (block % available) * kBlockFrames, kBlockFrames);
        ++block;
    }
    state.counters["allocations"] = static_cast<double>(allocations.load() - allocationsBefore);
    state.counters["realtime_x"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * 0.010625, benchmark::Counter::kIsRate);
    state.counters["kbps"] = 8.0 * static_cast<double>(writer.bytes) / ((block + 50) * 0.010625) / 1000.0;
}

} // namespace

BENCHMARK(blockPipeline)
    ->ArgsProduct({{3}, {192, 320, 640, 1000}, {0}})
    ->ArgsProduct({{3}, {320}, {1}})
    ->ArgsProduct({{1, 2}, {320, 576}, {0}})
    ->ArgsProduct({{0}, {320, 400}, {0}})
    ->MeasureProcessCPUTime()
    ->Unit(benchmark::kMicrosecond);

namespace {

double childCpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           1e-6 * static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec);
}

// The demodulated left and right of the pipeline's music at the coding rate,
// as a 16-bit stereo WAV file for the reference encoders (made with sox).
const std::string& referenceMusic()
{
    static const std::string path = [] {
        const auto& frames = demodulatedMusic();
        std::vector<float> left, right;
        for (std::size_t i = 0; i < frames.size(); i += 5) {
            left.push_back(frames[i].left);
            right.push_back(frames[i].right);
        }
        const std::string base = "/tmp/tarvo_bench_music_" + std::to_string(getpid());
        writeFloatWav(base + "_l.wav", 38400, left);
        writeFloatWav(base + "_r.wav", 38400, right);
        const std::string merge = "sox -M " + base + "_l.wav " + base + "_r.wav -b 16 " + base + ".wav";
        // Run once, from the benchmark's only thread.
        return std::system(merge.c_str()) == 0 ? base + ".wav" : std::string(); // NOLINT(concurrency-mt-unsafe)
    }();
    return path;
}

// flac -5 (0) and opusenc --bitrate 320 (1) on the same music, in the same run:
// seconds of audio per CPU second of the encoder process.
void referenceEncoder(benchmark::State& state)
{
    const std::string& music = referenceMusic();
    if (music.empty()) {
        state.SkipWithError("sox could not write the reference music");
        return;
    }
    const std::string command = state.range(0) == 0
                                    ? "flac -5 -s -f -o /dev/null " + music
                                    : "opusenc --quiet --bitrate 320 " + music + " /dev/null";
    const double seconds = static_cast<double>(demodulatedMusic().size()) / 192000.0;
    for (auto _ : state) {
        const double before = childCpuSeconds();
        // The encoders run one at a time from the benchmark's only thread.
        if (std::system(command.c_str()) != 0) state.SkipWithError(command.c_str()); // NOLINT(concurrency-mt-unsafe)
        state.SetIterationTime(childCpuSeconds() - before);
    }
    state.counters["realtime_x"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * seconds, benchmark::Counter::kIsRate);
}

} // namespace

BENCHMARK(referenceEncoder)->ArgNames({"opus"})->Arg(0)->Arg(1)->UseManualTime()->Iterations(20)->Unit(benchmark::kMillisecond);
