// One update request for a whole page: every widget of the tree forced, the
// spectrum 1024 columns wide and the scopes 2048 columns wide, on histories
// that hold a tone. The long poll is not part of it.
#include "config/app_context.h"
#include "params/old_samples.h"
#include "params/param_tree.h"
#include "tests/web/channels/quiet_effects.h"
#include "web/channels/record_words.h"
#include "web/channels/update_reply.h"
#include "web/graphs/graph_workspace.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

namespace {

constexpr float kRate = 192000.0f;
constexpr int kSlot = 3;


float sample(bool worstCase, int n)
{
    const double t = n / static_cast<double>(kRate);
    const auto tone = [t](double f) { return std::sin(2.0 * std::numbers::pi * f * t); };
    if (worstCase) return 0.5f * static_cast<float>(tone(19000.0));
    return static_cast<float>(0.4 * tone(1000.0) + 0.08 * tone(19000.0) + 0.2 * tone(1000.0) * tone(38000.0));
}

void fill(OldSamples& history, int blocks, bool worstCase)
{
    std::vector<float> block(1024);
    static int written = 0;
    for (int b = 0; b < blocks; ++b) {
        for (int i = 0; i < 1024; ++i, ++written) block[static_cast<std::size_t>(i)] = sample(worstCase, written);
        history.writeBlock(block.data(), 1024);
    }
    history.syncClient(kSlot);
}

// The input scope, which the page of the spectrum and two scopes leaves out.
constexpr int32_t kInputScopeId = 10252;

std::string pageGroups(const ParamTree& tree, bool forced, bool twoScopes)
{
    std::string groups;
    for (int32_t i = 0; i < tree.entryCount(); ++i) {
        const Param* p = tree.entry(i);
        if (p->id() < 0 || (twoScopes && p->id() == kInputScopeId)) continue;
        const bool wave = p->typeCode() == ParamTypeCode::Wave;
        const bool mpx = p->typeCode() == ParamTypeCode::Mpx;
        const char* size = wave ? "2048,200" : mpx ? "1024,300" : "0,0";
        groups += std::to_string(p->id()) + ",0," + size + (forced || !(wave || mpx) ? ",1/" : ",0/");
    }
    return groups;
}

void BM_FullPageUpdate(benchmark::State& state)
{
    auto wave = std::make_unique<OldSamples>(true);
    auto mpx = std::make_unique<OldSamples>(false);
    wave->setRates(kRate);
    mpx->setRates(kRate);
    AppContext owner;
    ParamTreeSources sources;
    sources.waveHistory = wave.get();
    sources.mpxHistory = mpx.get();
    ParamTree tree(&owner, sources);
    auto graphs = std::make_unique<GraphWorkspace>();
    QuietEffects effects;
    UpdatePathWriter writer(tree, *graphs, effects);
    std::vector<uint8_t> buffer(526336);
    // Argument 0: every widget of the tree, all three scopes. Argument 1: the
    // same on a 19 kHz tone at -6 dB, whose samples lie rows apart. Argument 2:
    // the steady update loop of an open page, whose scopes are not forced and
    // draw only what arrived since the last reply (a 30th of a second).
    // Argument 3: the spectrum, the two 0.2 s scopes and every setting.
    const bool steady = state.range(0) == 2;
    const bool worstCase = state.range(0) == 1;
    const std::string groups = pageGroups(tree, !steady, state.range(0) == 3);
    auto request = [&] {
        RecordWords words(buffer.data());
        writeUpdateGroups(groups.c_str(), kSlot, writer, words, 131072, [](RecordWords&) {});
        return words.position();
    };
    // Let the histories grow to the scopes' windows first.
    for (int i = 0; i < 4; ++i) {
        request();
        fill(*wave, 96, worstCase);
        fill(*mpx, 96, worstCase);
    }
    int32_t words = 0;
    for (auto _ : state) {
        if (steady) {
            state.PauseTiming();
            fill(*wave, 6, false);
            fill(*mpx, 6, false);
            state.ResumeTiming();
        }
        words = request();
        benchmark::DoNotOptimize(buffer.data());
    }
    state.counters["words"] = static_cast<double>(words);
    state.counters["widgets"] = static_cast<double>(tree.entryCount());
}
BENCHMARK(BM_FullPageUpdate)->Arg(0)->Arg(1)->Arg(2)->Arg(3)->Unit(benchmark::kMillisecond);

} // namespace
