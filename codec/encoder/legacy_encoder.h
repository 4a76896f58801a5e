#pragma once

#include "codec/encoder/encoder.h"
#include "codec/encoder/hamming_window_filter.h"
#include "codec/encoder/rate_control.h"
#include "codec/encoder/residual_quantizer.h"
#include "codec/encoder/reconstruction_tap.h"
#include "codec/payload/keyframe_encoder.h"
#include "logging/repeat_limiter.h"
#include "platform/aligned_new.h"
#include "platform/non_copyable.h"

#include <cstdint>
#include <memory>

class TarvocomInstanceConfig;

// One level table of the legacy quantiser, rebuilt from the turnover point at
// every keyframe.
struct alignas(kCacheLineAlignment) LegacyQuantizer : AlignedNew, NonCopyable {
    TarvocomInstanceConfig* settings = nullptr;
    double newPowerWeight = 0.1;
    double oldPowerWeight = 0.9;
    double stepFloor = 0x1p-15;
    alignas(kCacheLineAlignment) double levels[4096] = {};

    // Unit steps up to the turnover point T, then growth by 1 + 1/T, every level
    // at most 65536; returns the number of levels.
    int32_t fillLevels(double turnover);
};

// The workspace of one legacy channel's linear prediction, rebuilt for every sample.
template <std::size_t N>
struct LegacyPredictorState {
    double windowed[N] = {};
    double autocorrelation[N] = {};
    double predictionError[N] = {};
    double levinson[N][N] = {};
    HammingWindowFilter<N> window;

    // The clamped prediction from a history whose oldest value is at `position`.
    double predict(const double* history, uint32_t position);
};

// The short history of one legacy channel: `position` is the slot of the oldest
// value, which the next reconstruction overwrites.
template <std::size_t N>
struct LegacyRing {
    double values[N] = {};
    uint32_t position = 0;
};

// The encoder of stream format 0: an adaptive predictive quantiser for left,
// right and quadrature that works on the block thread alone.
class LegacyEncoder final : public KeyframeEncoder, public AlignedNew, NonCopyable {
public:
    static constexpr int32_t kLowestBitRate = 320;
    static constexpr int32_t kHighestBitRate = 400;

    explicit LegacyEncoder(TarvocomInstanceConfig* config);

    KeyframeEncoderKind keyframeKind() const override { return KeyframeEncoderKind::Legacy; }
    // Writes the 36 bytes of both main channels' state, continues from what they
    // stand for, takes the bit rate over; returns the raw-bit width of the coder.
    int32_t resetForKeyframe(uint8_t* channelFields, const KeyframeEncoderSettings& settings) override;
    bool encodeBlock(const float* samples, int32_t* indices, uint32_t n, float& energy, int32_t& count);
    void updateRate(uint64_t durationMicros, uint32_t bytes, float energy, uint32_t count);

    void setReconstructionTap(ReconstructionTap* tap) { tap_ = tap; }

    // The turnover point of a bit rate: 2^trunc((rate - 64) / 64 + 0.5).
    static double turnoverPoint(int32_t bitRate);

    ChannelQuantState<double> channels[3];
    int32_t bitRate = 0;
    int32_t bitDebt = 0;

private:
    // Codes one main channel over the block; returns the running energy sum.
    float codeMainChannel(int c, const float* samples, uint32_t n, int32_t* indices, double* steps, double* recon,
                          float energy);
    bool codeQuadrature(const float* samples, uint32_t n, int32_t* indices, double* recon);
    void resetMainChannel(int c, uint8_t* out);

    TarvocomInstanceConfig* const config_;
    LegacyRing<16> rings_[2];
    LegacyRing<6> quadRing_;
    double leftSteps_[kMaxBlockSamples] = {};
    double rightSteps_[kMaxBlockSamples] = {};
    LegacyPredictorState<16> predictors_[2];
    LegacyPredictorState<6> quadPredictor_;
    std::shared_ptr<LegacyQuantizer> quantizers_[2];
    LegacyQuantizer quadQuantizer_;
    ReconstructionTap* tap_ = nullptr;
    double reconstructed_[3][kMaxBlockSamples] = {};
    RepeatLimiter resetReports_; // a reset follows every overflow of the input
};
