/*
 * Holds the largest raw magnitude across chunks until an interval of samples has passed, then
 * judges that peak times the gain against the band 0.99 to 1.0. Each chunk is scaled in place
 * after that check, so the sample hook sees gained samples. The held peak and sample count restart
 * after each check and whenever the gain changes.
 */
#include "audio/device/input_conditioner.h"

#include "audio/sample_hook.h"
#include "config/instance_config.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr float kLowestGoodLevel = 0.99f;
constexpr float kHighestGoodLevel = 1.0f;
constexpr uint32_t kLongestIntervalSeconds = 3600;

float peakOf(const float* samples, uint32_t count)
{
    float peak = 0.0f;
    for (uint32_t i = 0; i < count; ++i) peak = std::max(peak, std::fabs(samples[i]));
    return peak;
}

} // namespace

InputConditioner::InputConditioner(TarvocomInstanceConfig* config)
    : config_(config), peakInterval_(5 * static_cast<uint32_t>(config->nominalSampleRate))
{
}

void InputConditioner::condition(float* samples, uint32_t count)
{
    const float blockPeak = peakOf(samples, count);
    const float gain = config_->stream.inputGain.load(std::memory_order_relaxed);
    // The stored gain starts at 0, so the first nonzero gain cuts the five-second starting
    // interval to one second.
    if (!(gain == checkedGain_)) {
        checkedGain_ = gain;
        peakInterval_ = static_cast<uint32_t>(config_->nominalSampleRate);
        peakSamples_ = 0;
        heldPeak_ = 0.0f;
    }
    peakSamples_ += count;
    heldPeak_ = std::max(heldPeak_, blockPeak);
    if (peakSamples_ > peakInterval_) checkLevel(gain);

    // The gain whose level was just checked is the gain applied: read once.
    for (uint32_t i = 0; i < count; ++i) samples[i] *= gain;

    // Set before any stream starts and kept for the run: a plain copy.
    if (const std::shared_ptr<SampleHook> hook = config_->waveSampleHook) hook->onSamples(samples, count);
}

void InputConditioner::checkLevel(float gain)
{
    using TarvoLogger::LogLevel;
    // The held peak is ungained: 0.5 at gain 1.99 gives 0.995, inside the band.
    const float level = gain * heldPeak_;
    const bool off = level < kLowestGoodLevel || level > kHighestGoodLevel;
    if (off) {
        if (!levelOffReported_) {
            logLimited(offReports_, config_->getLogger(), LogLevel::Warning, "Input peak level off: measured {}",
                       double{level});
            levelOffReported_ = true;
        }
        // The status gets every off level, the log only the first until one is OK again.
        if (const auto status = config_->getStatus()) status->setInputLevel(true, level);
    } else if (levelOffReported_) {
        logLimited(okReports_, config_->getLogger(), LogLevel::Info, "Input peak level OK: measured {}", double{level});
        if (const auto status = config_->getStatus()) status->setInputLevel(false, level);
        levelOffReported_ = false;
    }
    heldPeak_ = 0.0f;
    peakSamples_ = 0;
    const uint64_t longest = uint64_t{static_cast<uint32_t>(config_->sampleRate.load())} * kLongestIntervalSeconds;
    // With both rates equal, intervals run 1, 2, 4 up to 2048 seconds, then stay at 3600.
    peakInterval_ = static_cast<uint32_t>(std::min<uint64_t>(uint64_t{peakInterval_} * 2, longest));
}
