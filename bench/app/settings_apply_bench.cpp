#include "app/engine_control.h"
#include "app/settings_apply.h"
#include "config/instance_config.h"

#include <benchmark/benchmark.h>

#include <cstring>

namespace {

// Takes the engine requests without doing anything: the apply alone is measured.
struct IdleEngine : EngineControl {
    void changeSoundcard(int32_t, const std::string&) override {}
    void requestEnabled(bool) override {}
    int32_t queueDestinationAdd(const std::string&, const std::string&, const std::string&) override { return 0; }
    void queueDestinationErase(int32_t) override {}
};

// An apply that changes nothing, with all 100 outputs on: what every browser
// request that stores a value costs under the server mutex.
void BM_ApplyWithoutChange(benchmark::State& state)
{
    TarvocomInstanceConfig config;
    IdleEngine engine;
    EncoderSettings settings;
    for (int i = 0; i < kOutputCount; ++i) {
        settings.outputEnabled[i] = 1;
        std::strcpy(settings.outputHost[i], "192.168.100.200");
    }
    AppliedSettings applied;
    const ApplyTargets targets{config, engine, nullptr, nullptr, nullptr};
    applyRuntimeSettings(settings, applied, targets);
    for (auto _ : state) {
        applyRuntimeSettings(settings, applied, targets);
        benchmark::DoNotOptimize(settings.streamBitrate);
    }
}
BENCHMARK(BM_ApplyWithoutChange);

} // namespace
