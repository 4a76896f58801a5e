#include "config/instance_config.h"
#include "codec/payload/payload_assembler.h"
#include "codec/rds/rds_data_encoder.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <random>
#include <vector>

namespace {

// Quantiser indices shaped like those of music: two-sided geometric with a
// mean magnitude of about 3, right close to left, a quiet quadrature.
void fillIndices(PayloadAssembler& assembler)
{
    std::mt19937 random(7);
    std::geometric_distribution<int32_t> magnitude(0.25);
    std::bernoulli_distribution negative(0.5);
    auto draw = [&] { return negative(random) ? -magnitude(random) : magnitude(random); };
    for (uint32_t i = 0; i < 408; ++i) {
        assembler.leftIndices()[i] = draw();
        assembler.rightIndices()[i] = assembler.leftIndices()[i] + draw() / 3;
        assembler.quadratureIndices()[i] = i % 17 == 0 ? draw() / 2 : 0;
    }
}

// Coding of one block's payload (joint, left, difference and quadrature),
// per stream format; a block lasts 10.625 ms.
void payloadCoding(benchmark::State& state)
{
    const auto format = int32_t(state.range(0));
    auto config = std::make_unique<TarvocomInstanceConfig>();
    auto assembler = std::make_unique<PayloadAssembler>(config.get());
    assembler->entropyCoder().setEscapeBits(9);
    assembler->legacyEntropyCoder().setEscapeParameters(32, 9);
    fillIndices(*assembler);
    uint32_t bytes = 0;
    for (auto _ : state) {
        const PayloadLayout layout = assembler->buildPayload(408, 0, 5, false, 384, format);
        bytes = layout.length();
        benchmark::DoNotOptimize(bytes);
    }
    state.counters["payload_bytes"] = double(bytes);
    state.counters["blocks_per_s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(payloadCoding)->Arg(0)->Arg(1)->Arg(3);

// The RDS section of one block of 2040 frames at 192 kHz.
void rdsSection(benchmark::State& state)
{
    auto config = std::make_unique<TarvocomInstanceConfig>();
    auto encoder = std::make_unique<RdsDataEncoder>(config.get());
    std::vector<SourceFrame> frames(2040);
    for (std::size_t i = 0; i < frames.size(); ++i)
        frames[i].rdsBaseband = float(0.1 * std::sin(2.0 * 3.141592653589793 * 1187.5 * double(i) / 192000.0));
    uint8_t out[64];
    for (auto _ : state) {
        encoder->setInputRate(192000);
        benchmark::DoNotOptimize(encoder->encodeBlock(frames.data(), 2040, out));
    }
    state.counters["blocks_per_s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(rdsSection);

} // namespace
