#include "config/app_context.h"
#include "params/param_tree.h"
#include "web/script/widget_script.h"

#include <benchmark/benchmark.h>

namespace {

// Counts the bytes a browser would receive; sends nothing.
struct CountingSink : ReplySink {
    std::size_t bytes = 0;
    void send(std::string_view piece) override { bytes += piece.size(); }
};

// One whole "/objects.js" of the registered tree, as a worker writes it for a
// browser (target: well under 10 ms of processor time).
void writeWholeScript(benchmark::State& state)
{
    AppContext owner;
    ParamTree tree(&owner, {});
    WidgetScriptWriter writer(&tree);
    std::size_t bytes = 0;
    for (auto _ : state) {
        CountingSink sink;
        writer.write(sink, 0, 1234, 3);
        bytes = sink.bytes;
        benchmark::DoNotOptimize(bytes);
    }
    state.counters["script_bytes"] = static_cast<double>(bytes);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}
BENCHMARK(writeWholeScript)->Unit(benchmark::kMicrosecond);

} // namespace
