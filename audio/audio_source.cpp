#include "audio/audio_source.h"

#include "audio/block_processor.h"
#include "config/instance_config.h"
#include "platform/clock.h"
#include "platform/fp_mode.h"
#include "platform/thread.h"

#include <algorithm>

namespace {

using TarvoLogger::LogLevel;

constexpr uint32_t kNominalRate = 192000;
constexpr uint32_t kNominalBlock = 2040;

// A block is 2040 records at 192 kHz. It must fit the block buffer, which
// bounds the input rates the source can serve.
uint32_t blockFor(uint32_t inputRate, uint32_t maxBlock)
{
    return std::clamp<uint32_t>(static_cast<uint32_t>(uint64_t{inputRate} * kNominalBlock / kNominalRate), 1,
                                maxBlock);
}

} // namespace

AudioSource::AudioSource(TarvocomInstanceConfig* config, BlockProcessor* processor)
    : inputRate_(static_cast<uint32_t>(config->sampleRate.load())),
      config_(config),
      processor_(processor),
      blockSize_(blockFor(inputRate_, kMaxBlock)),
      inputBuffer_("AudioSource.inputBuffer", config),
      streamClock_(inputRate_, platform::monotonicNanoseconds())
{
    std::fill(blockBuffer_, blockBuffer_ + kMaxBlock, SourceFrame{});
    postLegacyNotice();
    blockThread_ = platform::startThread(
        {"AudioBlock", config->stream.threadPriority3, config->affinityMask}, [this] { encoderThread(); });
}

AudioSource::~AudioSource()
{
    running_.store(false);
    sampleCount_.wake();
    blockThread_.join();
}

void AudioSource::postLegacyNotice()
{
    if (config_->stream.streamFormat.load() >= 2) return;
    static constexpr const char* kNotice =
        "You're using a legacy Tarvocom stream format. Update all encoders and decoders and then switch to the new "
        "format for improved audio quality and codec behavior.";
    config_->guiMessages.post(GuiMessageKind::Ok, "{}", kNotice);
    config_->getLogger().log(1, LogLevel::Info, "{}", kNotice);
}

bool AudioSource::writeInput(const SourceFrame* frames, uint32_t n)
{
    // Records offered while a reset is pending would be discarded by it.
    if (resetRequested_.load()) return true;
    if (inputBuffer_.write(frames, n) == n) {
        sampleCount_.release(static_cast<int32_t>(n));
        return true;
    }
    logLimited(fullReports_, config_->getLogger(), LogLevel::Error,
               "Input buffer full, resetting buffers in audiosource");
    // The flag first: a consumer woken before it is set would block again.
    resetRequested_.store(true);
    sampleCount_.wake();
    return false;
}

void AudioSource::applyInputReset()
{
    inputBuffer_.discardUnread();
    sampleCount_.reset();
    // Input is taken again before the processor hears of the reset, so that
    // records written once it has are never dropped as part of it.
    resetRequested_.store(false);
    processor_->onInputReset();
}

void AudioSource::encoderThread()
{
    platform::setFlushToZero(false);
    while (running_.load()) {
        if (resetRequested_.load()) applyInputReset();
        if (!sampleCount_.takeMany(static_cast<int32_t>(blockSize_))) continue;
        if (!running_.load()) break;
        // Units taken for records that a pending reset discards are void.
        if (resetRequested_.load()) continue;
        const uint32_t count = inputBuffer_.read(blockBuffer_, blockSize_, blockSize_);
        if (count < blockSize_) {
            logLimited(shortReports_, config_->getLogger(), LogLevel::Warning, "Not enough audio data to send: {} {}",
                       inputBuffer_.available(), blockSize_);
            continue;
        }
        processor_->processBlock(blockBuffer_, count);
    }
}
