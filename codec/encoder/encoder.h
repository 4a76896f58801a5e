#pragma once

#include "platform/semaphore.h"
#include "codec/encoder/block_prefilter.h"
#include "codec/encoder/linear_predictor.h"
#include "codec/encoder/quadrature_predictor.h"
#include "codec/encoder/rate_control.h"
#include "codec/encoder/reconstruction_ring.h"
#include "codec/encoder/reconstruction_tap.h"
#include "codec/payload/keyframe_encoder.h"
#include "codec/tables/quantizer_pair.h"
#include "logging/repeat_limiter.h"
#include "platform/aligned_new.h"
#include "platform/non_copyable.h"

#include <atomic>
#include <cstdint>
#include <thread>

class TarvocomInstanceConfig;

inline constexpr uint32_t kMaxBlockSamples = 4096;
inline constexpr uint32_t kKeyframeChannelBytes = 36;

// The current encoders: Encoder<double,0> codes stream formats 1 and 2 in
// double precision, Encoder<float,4> stream format 3 in single precision. Each
// sample of a channel is predicted from the channel's own reconstructed past,
// the residual is divided by a step that follows the power of the dequantised
// residual and mapped onto a level table; the quadrature's step follows the
// two main channels'.
//
// The right channel is quantised on the encoder's worker thread while the
// block thread quantises the left one; two semaphores order the hand-off, so
// only one block is ever in flight and the right channel's state is touched by
// the worker alone while it holds a block. Everything else (keyframe reset,
// bit-rate set-up, rate feedback) runs on the block thread between blocks.
template <typename T, int K>
class Encoder final : public KeyframeEncoder, public AlignedNew, NonCopyable {
public:
    explicit Encoder(TarvocomInstanceConfig* config);
    ~Encoder() override;

    // samples: left, right and quadrature, each 4096 floats after one another;
    // the left third is filtered in place. indices: the same layout. Returns
    // true when the quadrature is silent (every index 0).
    bool encodeBlock(float* samples, int32_t* indices, uint32_t n, float& energy, int32_t& count);

    KeyframeEncoderKind keyframeKind() const override;
    // The keyframe's state reset (both main channels' state fields, 18 bytes
    // each; the encoder continues from exactly what they stand for), then the
    // keyframe's rate settings. Returns the entropy coder's escape width.
    int32_t resetForKeyframe(uint8_t* channelFields, const KeyframeEncoderSettings& settings) override;
    void updateRate(uint64_t durationMicros, int32_t bytes, uint32_t codedSamples, float energy, uint32_t count);

    // Between blocks only; null removes the tap.
    void setReconstructionTap(ReconstructionTap* tap) { tap_ = tap; }

    RateControl<T>& rateControl() { return rate_; }
    const QuantizerPair<T>& quantizers() const { return quantizers_; }

private:
    using Main = LinearPredictor<T>;
    using Quad = QuadraturePredictor<T>;

    void workerThread();
    float quantizeMainChannel(int c, const float* samples, uint32_t n, int32_t* indices, T* widths, T* recon);
    bool quantizeQuadrature(const float* samples, uint32_t n, int32_t* indices, T* recon);
    void resetState(uint8_t* channelFields);
    void resetMainChannel(int c, uint8_t* out);
    int32_t applyRateSettings(const KeyframeEncoderSettings& settings);

    TarvocomInstanceConfig* const config_;
    RepeatLimiter scaleReports_{RepeatLimiter::kMinuteNs}; // can come with every keyframe
    RepeatLimiter resetReports_; // a reset follows every overflow of the input
    Main predictors_[2];
    Quad quadPredictor_;
    QuantizerPair<T> quantizers_;
    Quantizer<T, 1> quadQuantizer_;
    BlockPrefilter prefilters_[2];
    RateControl<T> rate_;
    ReconstructionRing<T> rings_[3];

    Semaphore blockPosted_;
    Semaphore blockDone_;
    std::atomic<bool> running_{true};
    ReconstructionTap* tap_ = nullptr;

    // The hand-off area.
    alignas(kCacheLineAlignment) float rightSamples_[kMaxBlockSamples] = {};
    int32_t leftIndices_[kMaxBlockSamples] = {};
    int32_t rightIndices_[kMaxBlockSamples] = {};
    uint32_t rightCount_ = 0;
    float rightEnergy_ = 0.0f;
    alignas(kCacheLineAlignment) T leftWidths_[kMaxBlockSamples] = {};
    T rightWidths_[kMaxBlockSamples] = {};
    // Reconstructions, kept only while a tap is set.
    T reconstructed_[3][kMaxBlockSamples] = {};

    std::thread worker_;
};

using DoubleEncoder = Encoder<double, 0>;
using FloatEncoder = Encoder<float, 4>;

template <>
int32_t Encoder<double, 0>::applyRateSettings(const KeyframeEncoderSettings& settings);
template <>
int32_t Encoder<float, 4>::applyRateSettings(const KeyframeEncoderSettings& settings);
template <>
KeyframeEncoderKind Encoder<double, 0>::keyframeKind() const;
template <>
KeyframeEncoderKind Encoder<float, 4>::keyframeKind() const;

extern template class Encoder<double, 0>;
extern template class Encoder<float, 4>;
