#include "audio/demod/demodulating_audio_source.h"

#include "config/instance_config.h"
#include "platform/fp_mode.h"
#include "platform/thread.h"

#include <algorithm>
#include <chrono>
#include <cmath>

namespace {

// The input path notifies without the mutex, so a notification can fall
// between the thread's test and its wait; the thread then looks again after
// this period at the latest instead of waiting for the next chunk.
constexpr auto kWaitPeriod = std::chrono::milliseconds(50);

} // namespace

DemodulatingAudioSource::DemodulatingAudioSource(TarvocomInstanceConfig* config, BlockProcessor* processor)
    : AudioSource(config, processor)
    , demodulator_(std::make_unique<MpxDemodulator>(config))
{
    std::fill(frames_, frames_ + kFramesPerPass, SourceFrame{});
    demodulatorThread_ = platform::startThread({"MpxDemodulator", config->stream.threadPriority2, config->affinityMask},
                                               [this] { demodThread(); });
}

DemodulatingAudioSource::~DemodulatingAudioSource()
{
    {
        std::lock_guard lock(mutex_);
        demodulatorRunning_.store(false);
    }
    condition_.notify_all();
    demodulatorThread_.join();
}

void DemodulatingAudioSource::pushInput(const float* samples, uint32_t count)
{
    const int32_t rate = config()->sampleRate.load();
    if (rate > 0 && static_cast<uint32_t>(rate) != lastInputRate_) {
        std::lock_guard lock(mutex_);
        lastInputRate_ = static_cast<uint32_t>(rate);
        demodulator_->configure(lastInputRate_);
        demodulator_->reset();
    }
    demodulator_->inputBuffer.write(samples, count);
    // The thread works on whole frames only: woken for every chunk, it would
    // mostly find too little and go back to sleep, three times per frame.
    if (demodulator_->inputBuffer.available() >= kDemodFrameLength) condition_.notify_all();
}

uint32_t DemodulatingAudioSource::demodulateBlock(SourceFrame* destination, uint32_t count)
{
    demodulator_->process();
    return demodulator_->takeOutputs(destination, count);
}

void DemodulatingAudioSource::demodThread()
{
    // The frame step runs in the default floating-point environment, whatever
    // the thread that built the source had set.
    platform::setFlushToZero(false);
    while (demodulatorRunning_.load()) {
        std::unique_lock lock(mutex_);
        while (demodulatorRunning_.load() && demodulator_->inputBuffer.available() < kDemodFrameLength)
            condition_.wait_for(lock, kWaitPeriod);
        if (!demodulatorRunning_.load()) return;
        const uint32_t n = demodulateBlock(frames_, kFramesPerPass);
        if (!writeInput(frames_, n)) demodulator_->reset();
        publishPilotAndRds();
    }
}

void DemodulatingAudioSource::publishPilotAndRds()
{
    // A pilot of amplitude A has a mean power of A^2/2; 0.18 is full level.
    const double level = std::sqrt(2.0 * demodulator_->pilotPower()) / 0.18;
    pilotLevel.store(static_cast<float>(level < 1.0 ? level : 1.0));
    rdsOnCosine.store(demodulator_->rdsOnCosine());
}
