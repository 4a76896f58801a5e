#pragma once

#include "audio/block_processor.h"
#include "codec/encoder/encoder.h"
#include "codec/encoder/legacy_encoder.h"
#include "codec/gps/gps_time_stamper.h"
#include "codec/payload/keyframe_writer.h"
#include "codec/payload/payload_assembler.h"
#include "codec/rds/rds_data_encoder.h"
#include "platform/aligned_new.h"
#include "platform/non_copyable.h"

#include <atomic>
#include <cstdint>
#include <memory>

class AudioSource;
class PacketWriter;
class ReconstructionTap;
class TarvocomInstanceConfig;

// Turns each block of demodulated frames into one data packet, on the audio
// source's block thread: peak, GPS stamp, decimation to the coding rate, the
// encoder of the configured stream format (built when missing, the others
// released), the keyframe when due, RDS section, pilot phase, quantisation,
// payload, packet and the rate feedback to the encoder that coded the block.
// Every buffer is a member, so a block is processed without allocating.
class BlockPipeline final : public BlockProcessor, public AlignedNew, NonCopyable {
public:
    BlockPipeline(TarvocomInstanceConfig* config, PacketWriter* writer);
    ~BlockPipeline() override;

    // The source whose levels, input rate and rate measurement the blocks use.
    // Set before the source delivers its first block.
    void attachSource(AudioSource* source) { source_.store(source); }
    // Test-only: receives every block's reconstruction. Set before blocks flow.
    void setReconstructionTap(ReconstructionTap* tap) { tap_ = tap; }

    void processBlock(const SourceFrame* frames, uint32_t count) override;
    void onInputReset() override;

private:
    CodecSettings readSettings() const;
    GpsBlockStamp stampBlock(uint32_t frames);
    void decimate(const SourceFrame* frames, uint32_t m, uint32_t factor);
    bool selectEncoder(int32_t format);
    uint32_t scheduleKeyframe(uint32_t frames, uint32_t rate, const CodecSettings& settings);
    KeyframeEncoder& currentEncoder();
    bool encode(uint32_t m, float& energy, int32_t& count);
    void feedBackRate(uint32_t m, int32_t bytes, float energy, int32_t count);
    uint32_t inputRate() const;

    TarvocomInstanceConfig* const config_;
    PacketWriter* const writer_;
    std::atomic<AudioSource*> source_{nullptr};
    ReconstructionTap* tap_ = nullptr;
    const uint32_t codingRate_;

    PayloadAssembler payload_;
    KeyframeWriter keyframeWriter_;
    RdsDataEncoder rdsEncoder_;
    GpsTimeStamper gpsStamper_;
    float rdsLevel_ = 0.0f;
    uint32_t framesSinceKeyframe_ = 0;
    std::atomic<bool> keyframeRequested_{true};
    bool allocationFailureReported_ = false;

    // Left, right and quadrature at the coding rate, one after another.
    alignas(kCacheLineAlignment) float blockSamples_[3 * kMaxBlockSamples] = {};

    // At most one is filled after each block; released legacy, float, double.
    std::unique_ptr<DoubleEncoder> doubleEncoder_;
    std::unique_ptr<FloatEncoder> floatEncoder_;
    std::unique_ptr<LegacyEncoder> legacyEncoder_;
};
