#include "tests/codec/pipeline/pipeline_fixture.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <pthread.h>
#include <sched.h>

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

// Demodulated frames in, payloads out, both channels, everything on one core:
// the block thread and the encoder's worker share CPU 0. Seconds of audio per
// second of wall time is the real-time factor.
void blockPipeline(benchmark::State& state)
{
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(0, &one);
    pthread_setaffinity_np(pthread_self(), sizeof one, &one);
    const auto& frames = demodulatedMusic();
    TarvocomInstanceConfig config;
    config.stream.streamFormat = static_cast<int32_t>(state.range(0));
    config.stream.bitrate = static_cast<int32_t>(state.range(1));
    config.stream.resetInterval = 0.5f;
    CountingWriter writer;
    auto pipeline = std::make_unique<BlockPipeline>(&config, &writer);
    feedBlocks(*pipeline, 50); // encoder built, first keyframes written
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
    ->ArgsProduct({{3}, {192, 320, 640, 1000}})
    ->ArgsProduct({{1, 2}, {320, 576}})
    ->ArgsProduct({{0}, {320, 400}})
    ->UseRealTime()
    ->Unit(benchmark::kMicrosecond);
