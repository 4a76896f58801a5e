// The sound card's write of one block (1024 samples) into the graph history
// that browsers wait on, with 0, 2 and 8 readers doing what a web reply does:
// wait for a new block, synchronise its client slot and copy a spectrum's
// window. Counters: the write's median and 99th percentile (p50_ns, p99_ns)
// over all writes of the run. The write takes no lock and wakes no reader, so
// waiting readers should leave both figures where they are without readers.
//
// The writer writes a block every 250 us or so (the card's pace is one every
// 5.33 ms at 192 kHz; faster here to gather enough writes), so each reader's
// wait sees new blocks as it would with a card.

#include "params/old_samples.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

namespace {

constexpr int32_t kBlock = 1024;
constexpr int32_t kWindow = 8192;
constexpr int32_t kReadGap = 256;
constexpr auto kPace = std::chrono::microseconds(250);

// A reader of one client slot, on a thread of its own, until stopped.
class WaitingReader {
public:
    WaitingReader(OldSamples& history, int slot) : thread_([this, &history, slot] { run(history, slot); }) {}
    ~WaitingReader()
    {
        running_.store(false);
        thread_.join();
    }
    WaitingReader(const WaitingReader&) = delete;
    WaitingReader& operator=(const WaitingReader&) = delete;

private:
    void run(OldSamples& history, int slot)
    {
        std::vector<float> window(kWindow);
        while (running_.load()) {
            history.waitForSamples(slot);
            const int32_t end = history.syncClient(slot);
            benchmark::DoNotOptimize(history.copyWindow(slot, end - kReadGap, kWindow, window.data()));
        }
    }

    std::atomic<bool> running_{true};
    std::thread thread_;
};

int64_t percentile(const std::vector<int64_t>& sorted, double fraction)
{
    return sorted[static_cast<std::size_t>(fraction * static_cast<double>(sorted.size() - 1))];
}

void BM_HistoryWriteWithWaitingReaders(benchmark::State& state)
{
    OldSamples history(true);
    history.setRates(192000.0f);
    std::vector<float> block(kBlock);
    for (int32_t i = 0; i < kBlock; ++i) block[static_cast<std::size_t>(i)] = static_cast<float>(i % 64) / 64.0f;
    std::vector<std::unique_ptr<WaitingReader>> readers;
    // A session owns two adjacent slots: readers take every other one.
    for (int64_t r = 0; r < state.range(0); ++r)
        readers.push_back(std::make_unique<WaitingReader>(history, static_cast<int>(2 * r)));
    std::vector<int64_t> samples;
    samples.reserve(static_cast<std::size_t>(state.max_iterations));
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        history.writeBlock(block.data(), kBlock);
        const auto elapsed = std::chrono::steady_clock::now() - start;
        samples.push_back(std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed).count());
        state.SetIterationTime(std::chrono::duration<double>(elapsed).count());
        std::this_thread::sleep_for(kPace);
    }
    readers.clear();
    std::sort(samples.begin(), samples.end());
    state.counters["p50_ns"] = static_cast<double>(percentile(samples, 0.50));
    state.counters["p99_ns"] = static_cast<double>(percentile(samples, 0.99));
}

} // namespace

BENCHMARK(BM_HistoryWriteWithWaitingReaders)
    ->ArgName("readers")
    ->Arg(0)
    ->Arg(2)
    ->Arg(8)
    ->Iterations(8000)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);
