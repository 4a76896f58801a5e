// Ten seconds of composite through the demodulator on one core, in each variant
// of the hot loops. The "realtime" counter is seconds of signal per CPU second
// of the process (the demodulator is its only working thread), which a busy
// machine distorts far less than the wall clock.

#include "audio/demod/demod_kernels.h"
#include "audio/demod/mpx_demodulator.h"
#include "config/instance_config.h"
#include "platform/cpu_features.h"
#include "tools/composite_generator/composite_generator.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace {

constexpr double kSeconds = 10.0;
// 1,920,000 samples, exactly 1875 chunks of 1024. The feeding loop writes whole chunks without a
// check for a shorter last one, so a new length must stay a multiple of 1024.
constexpr std::size_t kLength = static_cast<std::size_t>(kSeconds * 192000.0);

const std::vector<float>& programme()
{
    // Built once at the first call and then shared, so both variants demodulate the same samples.
    static const std::vector<float> composite = [] {
        const std::vector<float> left = tone(1000.0, 0.6, 192000.0, kLength);
        const std::vector<float> right = tone(3100.0, 0.4, 192000.0, kLength);
        const std::vector<float> rds = rdsBaseband({true, false, false, true, true, false}, 192000.0, kLength);
        std::vector<float> x(kLength);
        CompositeGenerator generator(CompositeSettings{});
        generator.generate(left.data(), right.data(), nullptr, rds.data(), x.data(), kLength);
        return x;
    }();
    return composite;
}

// Asking for just what is available, and releasing as much, empties the ring without a short read.
// The scratch must have room for all of it.
void drain(MpxDemodulator::Ring& ring, float* scratch)
{
    const auto n = static_cast<uint32_t>(ring.available());
    ring.read(scratch, n, n);
}

void demodulateTenSeconds(benchmark::State& state, const DemodKernels& kernels)
{
    const std::vector<float>& x = programme();
    TarvocomInstanceConfig config;
    // Room for one hop, which is enough only because every ring is drained after each process
    // call.
    std::vector<float> scratch(kDemodHop);
    for (auto _ : state) {
        // Each iteration gets a fresh demodulator, so no filter or ring state carries over;
        // building and configuring it is kept out of the time.
        state.PauseTiming();
        auto demodulator = std::make_unique<MpxDemodulator>(&config, kernels);
        demodulator->configure(192000);
        state.ResumeTiming();
        for (std::size_t at = 0; at < x.size(); at += 1024) {
            demodulator->inputBuffer.write(x.data() + at, 1024);
            // The chunk size need not match the frame length, so one write may allow no process
            // call or several; samples short of a frame wait for the next chunk.
            while (demodulator->inputBuffer.available() >= kDemodFrameLength) {
                demodulator->process();
                drain(demodulator->leftReconstructionBuffer, scratch.data());
                drain(demodulator->rightReconstructionBuffer, scratch.data());
                drain(demodulator->quadReconstructionBuffer, scratch.data());
                drain(demodulator->pilotOutputBuffer, scratch.data());
                drain(demodulator->rdsReconstructionBuffer, scratch.data());
            }
        }
        benchmark::DoNotOptimize(demodulator->pilotPower());
    }
    // The library divides this sum by the measured CPU time: three iterations of 0.5 s each give
    // 30 / 1.5 = 20.
    state.counters["realtime"] = benchmark::Counter(kSeconds * double(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_DemodulateTenSecondsGeneric(benchmark::State& state) { demodulateTenSeconds(state, genericDemodKernels()); }

void BM_DemodulateTenSecondsAvx2(benchmark::State& state)
{
    // Checked before the kernels are used, since AVX2 instructions would end the process on a
    // processor that lacks them.
    if (!platform::cpuUseAvx2()) {
        state.SkipWithError("no AVX2 on this processor");
        return;
    }
    demodulateTenSeconds(state, avx2DemodKernels());
}

BENCHMARK(BM_DemodulateTenSecondsGeneric)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();
BENCHMARK(BM_DemodulateTenSecondsAvx2)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

} // namespace
