#include "platform/process_spawn.h"
#include "tests/codec/pipeline/pipeline_fixture.h"
#include "tests/scratch_folder.h"
#include "tools/composite_generator/wav_file.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <pthread.h>
#include <sched.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <vector>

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

// The bench composite (30 s of real stereo music with RDS) through the
// demodulator: the codec's real-music row and the reference encoders code
// the same audio.
const std::vector<SourceFrame>& demodulatedRealMusic()
{
    static const std::vector<SourceFrame> frames = demodulatedFile(TARVO_BENCH_COMPOSITE);
    return frames;
}

// Demodulated frames in (the synthetic music mix, or with a third argument
// of 1 the bench composite's real music), payloads out, both channels,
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
        state.SkipWithError("cannot read " TARVO_BENCH_COMPOSITE);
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

constexpr uint32_t kCodingRate = 38400; // the demodulated channels, every fifth frame

double cpuSeconds(const rusage& usage)
{
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           1e-6 * static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec);
}

// Runs the program without a shell and waits for it: its CPU seconds, or a
// negative number when it could not be started or failed.
double runTimed(const std::string& program, const std::vector<std::string>& arguments)
{
    const pid_t child = platform::spawnProgram(program, arguments);
    if (child < 0) return -1.0;
    int status = 0;
    rusage usage{};
    if (wait4(child, &status, 0, &usage) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1.0;
    return cpuSeconds(usage);
}

// The reference encoders' inputs, as 16-bit stereo WAV files made with sox in
// the process's own scratch folder (removed when it ends): the demodulated
// left and right of the bench composite at the coding rate, and its first
// 10 ms, on which an encoder's run is its start-up alone.
struct ReferenceMusic {
    std::string whole;
    std::string tiny;
    double seconds = 0.0;
};

const ReferenceMusic& referenceMusic()
{
    static const ReferenceMusic music = [] {
        const auto& frames = demodulatedRealMusic();
        std::vector<float> left, right;
        for (std::size_t i = 0; i < frames.size(); i += 5) {
            left.push_back(frames[i].left);
            right.push_back(frames[i].right);
        }
        const std::string leftFile = scratchPath("left.wav");
        const std::string rightFile = scratchPath("right.wav");
        ReferenceMusic made{scratchPath("music.wav"), scratchPath("tiny.wav"),
                            static_cast<double>(left.size()) / kCodingRate};
        const bool written = writeFloatWav(leftFile, kCodingRate, left) && writeFloatWav(rightFile, kCodingRate, right) &&
                             runTimed("sox", {"-M", leftFile, rightFile, "-b", "16", made.whole}) >= 0.0 &&
                             runTimed("sox", {made.whole, made.tiny, "trim", "0", "0.01"}) >= 0.0;
        std::remove(leftFile.c_str());
        std::remove(rightFile.c_str());
        if (!written || frames.empty()) made = {};
        return made;
    }();
    return music;
}

// flac -5 (opus:0) and opusenc --bitrate 320 (opus:1) on the codec's real
// music, the whole bench composite (tiny:0): seconds of audio per CPU second of the encoder
// process, its start-up included. With tiny:1 the same on 10 ms, so the time
// is the encoder's start-up, shown apart.
void referenceEncoder(benchmark::State& state)
{
    const ReferenceMusic& music = referenceMusic();
    if (music.whole.empty()) {
        state.SkipWithError("sox could not write the reference music from " TARVO_BENCH_COMPOSITE);
        return;
    }
    const std::string& input = state.range(1) == 0 ? music.whole : music.tiny;
    const bool opus = state.range(0) == 1;
    const std::string program = opus ? "opusenc" : "flac";
    const std::vector<std::string> arguments =
        opus ? std::vector<std::string>{"--quiet", "--bitrate", "320", input, "/dev/null"}
             : std::vector<std::string>{"-5", "-s", "-f", "-o", "/dev/null", input};
    for (auto _ : state) {
        const double seconds = runTimed(program, arguments);
        if (seconds < 0.0) {
            state.SkipWithError((program + " failed").c_str());
            break;
        }
        state.SetIterationTime(seconds);
    }
    if (state.range(1) == 0)
        state.counters["realtime_x"] =
            benchmark::Counter(static_cast<double>(state.iterations()) * music.seconds, benchmark::Counter::kIsRate);
}

} // namespace

BENCHMARK(referenceEncoder)
    ->ArgNames({"opus", "tiny"})
    ->ArgsProduct({{0, 1}, {0, 1}})
    ->UseManualTime()
    ->Iterations(10)
    ->Unit(benchmark::kMillisecond);
