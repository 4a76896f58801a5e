#include "codec/pipeline/block_pipeline.h"

#include "config/instance_config.h"
#include "audio/audio_source.h"
#include "codec/payload/pilot_phase_field.h"
#include "codec/pipeline/packet_writer.h"

#include <algorithm>
#include <cmath>
#include <new>

namespace {

using TarvoLogger::LogLevel;

constexpr float kNominalRate = 192000.0f;

// Stream format 0 offers 320 to 400 kbit/s; a bit rate left over from another
// format would give it a turnover point its coder cannot hold.
int32_t bitRateForFormat(int32_t format, int32_t bitRate)
{
    return format == 0 ? std::clamp(bitRate, LegacyEncoder::kLowestBitRate, LegacyEncoder::kHighestBitRate) : bitRate;
}

// The keyframe interval in frames. The interval arrives as any float: a
// negative or NaN one asks for a keyframe with every block, one too long to
// count in 32 bits for the longest count there is (a float that does not fit
// the integer would make the conversion undefined).
uint32_t keyframeThreshold(uint32_t rate, float seconds)
{
    const float frames = static_cast<float>(rate) * seconds;
    if (!(frames > 0.0f)) return 0;
    if (frames >= 4294967296.0f) return UINT32_MAX;
    return static_cast<uint32_t>(frames);
}

} // namespace

BlockPipeline::BlockPipeline(TarvocomInstanceConfig* config, PacketWriter* writer)
    : config_(config), writer_(writer), codingRate_(static_cast<uint32_t>(config->codecSampleRate)),
      payload_(config), keyframeWriter_(config, config->stream.bitrate.load().value), rdsEncoder_(config),
      gpsStamper_(config)
{
}

BlockPipeline::~BlockPipeline()
{
    if (gpsStamper_.started()) gpsStamper_.stop();
}

uint32_t BlockPipeline::inputRate() const
{
    const AudioSource* source = source_.load();
    return source ? source->inputRate() : static_cast<uint32_t>(config_->sampleRate.load());
}

// One snapshot per block. The stream format decides the bit rate's range, so
// a rate written for another format never reaches this one's coder.
CodecSettings BlockPipeline::readSettings() const
{
    const StreamSettings& stream = config_->stream;
    CodecSettings settings;
    settings.streamFormat = std::clamp(stream.streamFormat.load(), 0, 3);
    settings.bitRate = bitRateForFormat(settings.streamFormat, stream.bitrate.load().value);
    settings.plus = settings.streamFormat == 3 && stream.plusMode.load();
    settings.vbr = settings.plus && stream.variableBitrate.load();
    settings.vbrNoiseLevel = stream.vbrNoiseLevel.load();
    settings.vbrMaxBitRate = stream.vbrMaxBitrate.load();
    return settings;
}

void BlockPipeline::onInputReset()
{
    rdsEncoder_.resetDecisionState();
    keyframeRequested_.store(true);
}

GpsBlockStamp BlockPipeline::stampBlock(uint32_t frames)
{
    if (!config_->stream.gpsEnabled.load()) {
        if (gpsStamper_.started()) gpsStamper_.stop();
        return {};
    }
    if (!gpsStamper_.started()) gpsStamper_.start();
    AudioSource* source = source_.load();
    double measuredRate = source ? source->streamClock().measuredRate() : 0.0;
    if (config_->stream.gpsResetRequest.exchange(false)) {
        gpsStamper_.reset();
        if (source) source->streamClock().requestReseed();
        // The rate measurement starts over, so this block goes out unstamped.
        measuredRate = 0.0;
    }
    return gpsStamper_.stampBlock(frames, measuredRate);
}

// Plain sample picking: the demodulator has already limited the bands.
void BlockPipeline::decimate(const SourceFrame* frames, uint32_t m, uint32_t factor)
{
    float* left = blockSamples_;
    float* right = blockSamples_ + kMaxBlockSamples;
    float* quadrature = blockSamples_ + 2 * kMaxBlockSamples;
    for (uint32_t i = 0; i < m; ++i) {
        const SourceFrame& frame = frames[i * factor];
        left[i] = frame.left;
        right[i] = frame.right;
        quadrature[i] = frame.quadrature;
    }
}

// Keeps exactly the encoder of the format; a newly built one starts with a
// keyframe. Formats 1 and 2 share the double-precision encoder. For format 3
// the double-precision encoder goes before the new one is built, so the two
// large objects never exist at once.
bool BlockPipeline::selectEncoder(int32_t format)
{
    try {
        if (format == 0 && !legacyEncoder_) {
            legacyEncoder_ = std::make_unique<LegacyEncoder>(config_);
            legacyEncoder_->setReconstructionTap(tap_);
            doubleEncoder_.reset();
            floatEncoder_.reset();
            keyframeRequested_.store(true);
        } else if ((format == 1 || format == 2) && !doubleEncoder_) {
            doubleEncoder_ = std::make_unique<DoubleEncoder>(config_);
            doubleEncoder_->setReconstructionTap(tap_);
            floatEncoder_.reset();
            legacyEncoder_.reset();
            keyframeRequested_.store(true);
        } else if (format == 3 && !floatEncoder_) {
            doubleEncoder_.reset();
            floatEncoder_ = std::make_unique<FloatEncoder>(config_);
            floatEncoder_->setReconstructionTap(tap_);
            legacyEncoder_.reset();
            keyframeRequested_.store(true);
        }
    } catch (const std::bad_alloc&) {
        if (!allocationFailureReported_)
            config_->getLogger().log(1, LogLevel::Error, "Cannot allocate the encoder of stream format {}", format);
        allocationFailureReported_ = true;
        return false;
    }
    return true;
}

KeyframeEncoder& BlockPipeline::currentEncoder()
{
    if (doubleEncoder_) return *doubleEncoder_;
    if (floatEncoder_) return *floatEncoder_;
    return *legacyEncoder_;
}

uint32_t BlockPipeline::scheduleKeyframe(uint32_t frames, uint32_t rate, const CodecSettings& settings)
{
    const uint32_t threshold = keyframeThreshold(rate, config_->stream.resetInterval.load());
    framesSinceKeyframe_ += frames;
    KeyframeAuxData& aux = keyframeWriter_.auxData();
    if ((aux.length > 0 && aux.sendMode == 1) || aux.pending) {
        keyframeRequested_.store(true);
        aux.pending = false;
    }
    if (!(framesSinceKeyframe_ > threshold) && !keyframeRequested_.load()) return 0;
    framesSinceKeyframe_ = 0;
    keyframeRequested_.exchange(false);
    const AudioSource* source = source_.load();
    KeyframeLevels levels;
    levels.pilotLevel = source ? source->pilotLevel.load() : 0.0f;
    levels.rdsLevel = rdsLevel_;
    levels.flag80 = source && source->rdsOnCosine.load();
    return keyframeWriter_.writeKeyframe(payload_.payload(), settings, levels, currentEncoder(),
                                         payload_.entropyCoder(), payload_.legacyEntropyCoder());
}

bool BlockPipeline::encode(uint32_t m, float& energy, int32_t& count)
{
    int32_t* indices = payload_.blockIndices();
    if (legacyEncoder_) return legacyEncoder_->encodeBlock(blockSamples_, indices, m, energy, count);
    if (floatEncoder_) return floatEncoder_->encodeBlock(blockSamples_, indices, m, energy, count);
    return doubleEncoder_->encodeBlock(blockSamples_, indices, m, energy, count);
}

void BlockPipeline::feedBackRate(uint32_t m, int32_t bytes, float energy, int32_t count)
{
    const uint64_t blockMicros = (m * 1000000u) / codingRate_;
    const uint32_t coded = 2 * m;
    if (doubleEncoder_) doubleEncoder_->updateRate(blockMicros, bytes, coded, energy, static_cast<uint32_t>(count));
    if (floatEncoder_) floatEncoder_->updateRate(blockMicros, bytes, coded, energy, static_cast<uint32_t>(count));
    if (legacyEncoder_)
        legacyEncoder_->updateRate(blockMicros, static_cast<uint32_t>(std::max(bytes, 0)), energy,
                                   static_cast<uint32_t>(count));
}

void BlockPipeline::processBlock(const SourceFrame* frames, uint32_t n)
{
    const uint32_t rate = inputRate();
    const uint32_t factor = std::max<uint32_t>(rate / codingRate_, 1);
    const uint32_t m = std::min(n / factor, kMaxBlockSamples);
    if (n == 0) return;

    float peak = 0.0f;
    for (uint32_t i = 0; i < n; ++i) peak = std::max(peak, std::fabs(frames[i].composite));
    const GpsBlockStamp stamp = stampBlock(n);
    decimate(frames, m, factor);

    const CodecSettings settings = readSettings();
    if (!selectEncoder(settings.streamFormat)) return;
    const uint32_t keyframeBytes = scheduleKeyframe(n, rate, settings);

    uint8_t* payload = payload_.payload();
    rdsEncoder_.setClockStep(RdsDataEncoder::kBitRate / static_cast<float>(rate));
    const int32_t rdsBytes = rdsEncoder_.encodeBlock(frames, n, payload + keyframeBytes + 2);
    rdsLevel_ = rdsEncoder_.rdsLevel();
    if (AudioSource* source = source_.load()) source->rdsLevel.store(rdsLevel_);
    writePilotPhase(payload + keyframeBytes, frames[n - 1].pilotPhase);

    float energy = 0.0f;
    int32_t count = 0;
    const bool quadratureSilent = encode(m, energy, count);
    const PayloadLayout layout = payload_.buildPayload(m, keyframeBytes, static_cast<uint32_t>(rdsBytes),
                                                       quadratureSilent, keyframeWriter_.currentBitRate(),
                                                       settings.streamFormat);

    const AudioSource* source = source_.load();
    const auto samples192k = static_cast<uint32_t>(static_cast<float>(n) * kNominalRate / static_cast<float>(rate));
    const float stampOffset = kNominalRate * stamp.offset / static_cast<float>(rate);
    const uint32_t sent = writer_->writePacket(payload, settings.streamFormat, layout.length(), samples192k,
                                               keyframeBytes > 0, layout.differenceCoded, quadratureSilent,
                                               source && source->soundcardSource.load(), stamp.send, stampOffset,
                                               static_cast<int32_t>(stamp.code), peak);
    // A block that did not leave takes its state with it: the next one re-synchronises.
    if (sent == 0) keyframeRequested_.store(true);
    feedBackRate(m, static_cast<int32_t>(sent) - static_cast<int32_t>(keyframeBytes), energy, count);
}
