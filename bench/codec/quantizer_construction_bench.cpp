#include "codec/tables/quantizer.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <new>

// A codec builds three quantisers whenever the stream format brings up a new
// encoder, in the middle of a block: the cost of one construction, in place.
template <typename Sample>
void quantizerConstruction(benchmark::State& state)
{
    using Q = Quantizer<Sample, 1>;
    void* storage = alignedAlloc(sizeof(Q));
    for (auto _ : state) {
        Q* q = ::new (storage) Q(nullptr);
        benchmark::DoNotOptimize(q);
        benchmark::ClobberMemory();
    }
    alignedFree(storage);
}

BENCHMARK_TEMPLATE(quantizerConstruction, double);
BENCHMARK_TEMPLATE(quantizerConstruction, float);
