#include "audio/device/soundcard_input_path.h"
#include "audio/interface_sample_hook.h"
#include "audio/sample_ring_buffer.h"
#include "audio/stream_clock.h"
#include "config/instance_config.h"
#include "params/old_samples.h"
#include "platform/clock.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

namespace {

// The sound-card callback's own work for one 1024-sample chunk (5.33 ms of
// input at 192 kHz): rate measurement, raw and gained taps into graph
// histories, tilt correction, peak check, gain and the write into the
// demodulator's input ring.
void callbackPathPerChunk(benchmark::State& state, bool tilt)
{
    TarvocomInstanceConfig config;
    config.stream.inputGain = 0.8f;
    config.stream.tiltEnabled = tilt;
    config.stream.tiltRc = 0.01f;
    config.mpxSampleHook = std::make_shared<InterfaceSampleHook>(std::make_shared<OldSamples>(false));
    config.waveSampleHook = std::make_shared<InterfaceSampleHook>(std::make_shared<OldSamples>(true));
    SoundcardInputPath path(&config);
    StreamClock clock(192000, platform::monotonicNanoseconds());
    auto ring = std::make_unique<SampleRingBuffer<float, 192000>>("MPXD.inputBuffer", &config);
    std::vector<float> input(1024);
    for (size_t i = 0; i < input.size(); ++i) input[i] = 0.9f * std::sin(0.1f * static_cast<float>(i));
    for (auto _ : state) {
        clock.onBlock(1024, platform::monotonicNanoseconds(), config.getLogger());
        path.process(input.data(), 1024, [&](const float* chunk, uint32_t n) { ring->write(chunk, n); });
        ring->discardUnread();
    }
    state.SetItemsProcessed(state.iterations() * 1024);
}

void BM_CallbackPathPerChunk(benchmark::State& state) { callbackPathPerChunk(state, false); }
void BM_CallbackPathPerChunkWithTilt(benchmark::State& state) { callbackPathPerChunk(state, true); }

BENCHMARK(BM_CallbackPathPerChunk);
BENCHMARK(BM_CallbackPathPerChunkWithTilt);

} // namespace
