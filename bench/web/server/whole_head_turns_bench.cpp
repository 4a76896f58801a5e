// The listener's choice of the address whose whole head goes to the next
// idle worker, with thousands of addresses waiting two heads each: one
// address has its turn, its head is handed over and another of its heads
// comes whole. The listener writes every reply, so each hand-over costs
// every peer its time.
#include "web/server/whole_head_turns.h"

#include <benchmark/benchmark.h>

#include <cstdint>

namespace {

constexpr int kHeadsPerAddress = 2;

void handOverOneHead(benchmark::State& state)
{
    const auto addresses = static_cast<uint32_t>(state.range(0));
    WholeHeadTurns turns;
    for (int copy = 0; copy < kHeadsPerAddress; ++copy)
        for (uint32_t address = 0; address < addresses; ++address) turns.came(0x0a000000u + address * 7919u);
    uint32_t last = 0;
    for (auto _ : state) {
        last = *turns.nextAfter(last);
        turns.gone(last);
        turns.came(last);
        benchmark::DoNotOptimize(last);
    }
}

} // namespace

BENCHMARK(handOverOneHead)->Arg(256)->Arg(2048)->Arg(4096)->ArgName("addresses");
