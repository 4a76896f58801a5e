/*
 * Times a parameter tree's state, layout and settings walks, a value change, the taking of change
 * marks and the lookup by id, each on a tree built afresh with a stub host. The global operator
 * new counts into one process-wide atomic, and a scoped counter reads it before and after the loop
 * to give allocations per iteration. Only the id lookup is timed without that count.
 */
#include "config/app_context.h"
#include "params/p_int.h"
#include "params/param_tree.h"
#include "params/settings_host.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <new>

// Every allocation of the process is counted, so that each benchmark can show
// that its operation allocates nothing.
namespace {
std::atomic<int64_t> gAllocations{0};
}

// The replacement pair hands malloc's blocks to free; the compiler cannot see
// that both sides are replaced together.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

void* operator new(std::size_t bytes)
{
    // Relaxed order is enough, since the counter is only a tally and orders no other memory.
    gAllocations.fetch_add(1, std::memory_order_relaxed);
    // malloc may return null for zero bytes, but operator new must return a usable pointer, so an
    // empty request asks for one byte.
    if (void* p = std::malloc(bytes ? bytes : 1)) return p;
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

struct Host : SettingsHost {
    EncoderSettings engine;
    WebInterfaceSettings web;
    EncoderSettings& encoderSettings() override { return engine; }
    WebInterfaceSettings& webInterfaceSettings() override { return web; }
    void setStreamKey(const char*) override {}
    void applyRuntimeSettings() override {}
};

// The owner is declared before the tree because the tree is built with its address; it is also
// destroyed after it.
struct Tree {
    AppContext owner;
    ParamTree tree{&owner, {}};
    Host host;

    Tree()
    {
        owner.paramTree.store(&tree);
        owner.ready.store(true);
    }
};

// Reports the allocations made while the benchmark ran, per iteration.
class AllocationCount {
public:
    // Declare it after the tree: the starting count then already includes the tree's construction,
    // and only later allocations are reported.
    explicit AllocationCount(benchmark::State& state) : state_(state), start_(gAllocations.load()) {}
    ~AllocationCount()
    {
        state_.counters["allocs/iter"] = benchmark::Counter(static_cast<double>(gAllocations.load() - start_),
                                                            benchmark::Counter::kAvgIterations);
    }

private:
    benchmark::State& state_;
    int64_t start_;
};

void BM_WidgetStateWalk(benchmark::State& state)
{
    Tree t;
    // One full refresh runs before counting starts, so its time and allocations stay out of the
    // figures for the repeated walk.
    t.tree.refreshAllWidgetStates(t.host);
    AllocationCount count(state);
    for (auto _ : state) t.tree.refreshWidgetStates(t.host);
}
BENCHMARK(BM_WidgetStateWalk)->Unit(benchmark::kMicrosecond);

void BM_AllWidgetStates(benchmark::State& state)
{
    Tree t;
    AllocationCount count(state);
    for (auto _ : state) t.tree.refreshAllWidgetStates(t.host);
}
BENCHMARK(BM_AllWidgetStates)->Unit(benchmark::kMicrosecond);

void BM_LayoutWalk(benchmark::State& state)
{
    Tree t;
    AllocationCount count(state);
    for (auto _ : state) t.tree.refreshLayout(t.host);
}
BENCHMARK(BM_LayoutWalk)->Unit(benchmark::kMicrosecond);

void BM_SyncSettings(benchmark::State& state)
{
    Tree t;
    AllocationCount count(state);
    for (auto _ : state) t.tree.syncSettings(t.host);
}
BENCHMARK(BM_SyncSettings)->Unit(benchmark::kMicrosecond);

// One setter that really changes the value: all 31 client flags, the owner's flag, the reason.
void BM_ChangeMark(benchmark::State& state)
{
    Tree t;
    PInt& delay = *t.tree.find<PInt>(4588);
    int64_t value = 0;
    AllocationCount count(state);
    for (auto _ : state) {
        delay.setValue(value);
        // Toggles 0, 1, 0, 1, so that each call after the first passes a value different from the
        // previous one.
        value ^= 1;
    }
}
BENCHMARK(BM_ChangeMark)->Unit(benchmark::kNanosecond);

void BM_TakeClientChanges(benchmark::State& state)
{
    Tree t;
    AllocationCount count(state);
    for (auto _ : state)
        for (int32_t p = 0; p < t.tree.entryCount(); ++p) benchmark::DoNotOptimize(t.tree.entry(p)->takeClientChanges(7));
}
BENCHMARK(BM_TakeClientChanges)->Unit(benchmark::kMicrosecond);

void BM_FindById(benchmark::State& state)
{
    Tree t;
    int32_t id = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(t.tree.findById(id));
        // Strides through the ids as 0, 997, 1994 and so on, wrapping below the limit, so
        // successive lookups do not hit neighbouring ids.
        id = (id + 997) % kParamIdLimit;
    }
}
BENCHMARK(BM_FindById)->Unit(benchmark::kNanosecond);

} // namespace
