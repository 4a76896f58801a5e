// Latency of one log call on the calling thread, with 1 and 8 threads logging
// at once: median and 99th percentile over all calls of all threads (the
// counters p50_ns and p99_ns; each sample includes one steady_clock read).
//
// Every thread logs in rounds of 31 calls and then waits until the writer has
// handled everything pushed so far, so that at most 8 x 31 = 248 records wait
// and every measured call really queues its record: a call that finds the
// queue full returns early and would flatter the figures.

#include "logging/log_sink.h"
#include "logging/logger.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

using namespace TarvoLogger;

namespace {

constexpr int kRound = 31;
constexpr int kRoundsPerThread = 64;

class CountingSink : public LogSink {
public:
    void writeRecord(const LogRecord&) override { handled.fetch_add(1, std::memory_order_release); }
    bool wantsText() const override { return false; }
    std::atomic<uint64_t> handled{0};
};

struct Run {
    std::unique_ptr<Logger> logger = std::make_unique<Logger>();
    std::shared_ptr<CountingSink> sink = std::make_shared<CountingSink>();
    std::atomic<uint64_t> pushed{0};
    std::mutex samplesMutex;
    std::vector<int64_t> samples;
    int threadsDone = 0;
};

std::unique_ptr<Run> run;

void waitForWriter()
{
    const uint64_t target = run->pushed.load(std::memory_order_acquire);
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (run->sink->handled.load(std::memory_order_acquire) < target && std::chrono::steady_clock::now() < giveUp)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

int64_t percentile(const std::vector<int64_t>& sorted, double fraction)
{
    return sorted[static_cast<std::size_t>(fraction * static_cast<double>(sorted.size() - 1))];
}

// Pools this thread's samples; the last thread to arrive reports the figures
// (the other threads report 0, and Google Benchmark sums the counters).
void report(benchmark::State& state, const std::vector<int64_t>& samples)
{
    std::lock_guard lock(run->samplesMutex);
    run->samples.insert(run->samples.end(), samples.begin(), samples.end());
    double p50 = 0;
    double p99 = 0;
    if (++run->threadsDone == state.threads()) {
        std::sort(run->samples.begin(), run->samples.end());
        p50 = static_cast<double>(percentile(run->samples, 0.50));
        p99 = static_cast<double>(percentile(run->samples, 0.99));
    }
    state.counters["p50_ns"] = p50;
    state.counters["p99_ns"] = p99;
}

void BM_LogLatency(benchmark::State& state)
{
    if (state.thread_index() == 0) {
        run = std::make_unique<Run>();
        run->logger->addSink(run->sink);
        run->logger->enable();
        run->logger->start();
    }
    std::vector<int64_t> samples;
    samples.reserve(static_cast<std::size_t>(state.max_iterations));
    int inRound = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        run->logger->log(1, LogLevel::Error, "Buffer empty, but {:d} samples requested @ {} (reading {} instead, sliding size {})",
                         4096u, "MPXD.inputBuffer", 1024u, 3072u);
        const auto elapsed = std::chrono::steady_clock::now() - start;
        samples.push_back(std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed).count());
        state.SetIterationTime(std::chrono::duration<double>(elapsed).count());
        run->pushed.fetch_add(1, std::memory_order_acq_rel);
        if (++inRound == kRound) {
            inRound = 0;
            waitForWriter();
        }
    }
    report(state, samples);
    if (state.thread_index() == 0) run->logger->stop();
}

} // namespace

BENCHMARK(BM_LogLatency)->Iterations(kRound * kRoundsPerThread)->UseManualTime()->Threads(1)->Threads(8);
