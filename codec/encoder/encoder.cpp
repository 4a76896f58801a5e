/*
 * Turns each block into level indices, coding every sample against a prediction made from already
 * reconstructed samples. encodeBlock hands the right channel to a worker thread, codes the left
 * one itself, waits, and only then codes the quadrature, whose step needs the widths both main
 * channels left behind. Predictors, rings and channel powers carry over between blocks; a keyframe
 * rounds the main channels' state to bytes and continues from the rounded values. Resets and rate
 * changes touch this state without a lock, so they must run between blocks.
 */
#include "codec/encoder/encoder.h"

#include "config/instance_config.h"
#include "codec/encoder/residual_quantizer.h"
#include "codec/payload/keyframe_channel_bytes.h"
#include "platform/fp_mode.h"
#include "platform/thread.h"

#include <algorithm>
#include <cmath>

namespace {

using TarvoLogger::LogLevel;

// Power weights of the new and the old value, and the divisor that turns the
// larger main-channel interval into the quadrature step (1.4142 in single precision).
template <typename T>
struct PrecisionConstants;
// A dequantised residual of 2.0 on a power of 1.0 gives 0.1 * 4 + 0.9 = 1.3 here, but 0.03 * 4 +
// 0.97 = 1.09 with the single-precision weights, whose step therefore adapts more slowly.
template <>
struct PrecisionConstants<double> {
    static constexpr double kNewPower = 0.1;
    static constexpr double kOldPower = 0.9;
    static constexpr double kQuadratureDivisor = static_cast<double>(1.4142f);
};
template <>
struct PrecisionConstants<float> {
    static constexpr float kNewPower = 0.03f;
    static constexpr float kOldPower = 0.97f;
    static constexpr float kQuadratureDivisor = 1.4142f;
};

// The double-precision encoder adds each square in double and keeps a float sum.
template <typename T>
float addEnergy(float energy, T y)
{
    if constexpr (sizeof(T) == sizeof(float))
        return energy + y * y;
    else
        return static_cast<float>(static_cast<double>(energy) + y * y);
}

template <typename T>
void publishReconstruction(ReconstructionTap& tap, const T (&recon)[3][kMaxBlockSamples], uint32_t n, float energy)
{
    if constexpr (sizeof(T) == sizeof(double)) {
        tap.onBlockReconstructed({recon[0], n}, {recon[1], n}, {recon[2], n}, energy);
    } else {
        // These copies end with the function, so a tap that wants the samples later must copy them
        // during the call.
        double widened[3][kMaxBlockSamples];
        for (int c = 0; c < 3; ++c) std::copy(recon[c], recon[c] + n, widened[c]);
        tap.onBlockReconstructed({widened[0], n}, {widened[1], n}, {widened[2], n}, energy);
    }
}

} // namespace

template <typename T, int K>
Encoder<T, K>::Encoder(TarvocomInstanceConfig* config)
    : config_(config),
      quantizers_{std::make_shared<Quantizer<T, 1>>(config), std::make_shared<Quantizer<T, 1>>(config)},
      quadQuantizer_(config)
{
    // Started in the body, when every other member exists, because the thread may wait on the
    // semaphores at once.
    worker_ = platform::startThread({"EncoderWorker", config->stream.threadPriority3, config->affinityMask},
                                    [this] { workerThread(); });
}

template <typename T, int K>
Encoder<T, K>::~Encoder()
{
    // The flag falls before the wakes, so that a woken thread finds it false and leaves.
    running_.exchange(false);
    blockPosted_.wake();
    blockDone_.wake();
    worker_.join();
}

template <typename T, int K>
void Encoder<T, K>::workerThread()
{
    // The same arithmetic as the block thread: subnormals kept, as a decoder keeps them.
    platform::setFlushToZero(false);
    config_->getLogger().log(1, LogLevel::Trace, "Starting encoder worker thread");
    while (running_.load()) {
        // A wake at shutdown brings no block, so the flag is read again before the hand-off area
        // is touched.
        if (!blockPosted_.take() || !running_.load()) return;
        const uint32_t n = rightCount_;
        prefilters_[1].process(rightSamples_, n);
        rightEnergy_ = quantizeMainChannel(1, rightSamples_, n, rightIndices_, rightWidths_,
                                           tap_ ? reconstructed_[1] : nullptr);
        // Released last: encodeBlock reads the right indices, widths and energy as soon as its
        // wait ends.
        blockDone_.release();
    }
    config_->getLogger().log(1, LogLevel::Trace, "Encoder worker thread stopped");
}

template <typename T, int K>
float Encoder<T, K>::quantizeMainChannel(int c, const float* samples, uint32_t n, int32_t* indices, T* widths,
                                         T* recon)
{
    using Constants = PrecisionConstants<T>;
    Main& predictor = predictors_[c];
    ReconstructionRing<T>& ring = rings_[c];
    ChannelQuantState<T>& channel = rate_.channels[c];
    const Quantizer<T, 1>& quantizer = *quantizers_[c];
    float energy = 0.0f;
    for (uint32_t i = 0; i < n; ++i) {
        // Both calls see the ring before this sample's value is appended, so the prediction rests
        // on past reconstructions alone.
        predictor.update(ring);
        const T p = predictor.predict(ring);
        T s = std::sqrt(channel.power) * channel.stepScale;
        // The negated comparison sends a NaN step to the floor as well.
        if (!(s > quantizer.stepFloor)) s = quantizer.stepFloor;
        widths[i] = s;
        const auto q = quantizeResidual(static_cast<T>(samples[i]), p, s, quantizer.modes[channel.mode], widths[i]);
        // Fed with the dequantised residual, not the exact one, so that the next step depends only
        // on coded values.
        channel.power = (Constants::kNewPower * q.value) * q.value + channel.power * Constants::kOldPower;
        indices[i] = q.index;
        const T y = p + q.value;
        ring.append(y, Main::N);
        if (recon) recon[i] = y;
        energy = addEnergy(energy, y);
    }
    return energy;
}

template <typename T, int K>
bool Encoder<T, K>::quantizeQuadrature(const float* samples, uint32_t n, int32_t* indices, T* recon)
{
    ReconstructionRing<T>& ring = rings_[2];
    const QuantizerMode<T>& mode = quadQuantizer_.modes[rate_.channels[2].mode];
    bool silent = true;
    for (uint32_t j = 0; j < n; ++j) {
        quadPredictor_.update(ring);
        const T p = quadPredictor_.predict(ring);
        // With widths 0.28284 and 0.1 at the same sample the step is 0.28284 / 1.4142, about 0.2;
        // when both widths are under about 0.0283 the floor of 0.02 takes over.
        T s = std::max(leftWidths_[j], rightWidths_[j]) / PrecisionConstants<T>::kQuadratureDivisor;
        s = std::max(s, T(0.02));
        T unusedWidth = s;
        const auto q = quantizeResidual(static_cast<T>(samples[j]), p, s, mode, unusedWidth);
        indices[j] = q.index;
        silent = silent && q.index == 0;
        const T y = p + q.value;
        ring.append(y, Quad::N);
        if (recon) recon[j] = y;
    }
    return silent;
}

template <typename T, int K>
bool Encoder<T, K>::encodeBlock(float* samples, int32_t* indices, uint32_t n, float& energy, int32_t& count)
{
    n = std::min(n, kMaxBlockSamples);
    // The worker filters in place, so it works on a copy and the caller's right third stays as it
    // was.
    std::copy(samples + kMaxBlockSamples, samples + kMaxBlockSamples + n, rightSamples_);
    rightCount_ = n;
    // Samples and count must be in place by now: until blockDone_ is taken the right channel's
    // state belongs to the worker.
    blockPosted_.release();

    prefilters_[0].process(samples, n);
    const float leftEnergy =
        quantizeMainChannel(0, samples, n, leftIndices_, leftWidths_, tap_ ? reconstructed_[0] : nullptr);

    blockDone_.take();
    // At shutdown the wait ends without a finished block, and indices, energy and count are left
    // unwritten.
    if (!running_.load()) return true;

    std::copy(leftIndices_, leftIndices_ + n, indices);
    std::copy(rightIndices_, rightIndices_ + n, indices + kMaxBlockSamples);
    const bool silent = quantizeQuadrature(samples + 2 * kMaxBlockSamples, n, indices + 2 * kMaxBlockSamples,
                                           tap_ ? reconstructed_[2] : nullptr);
    energy = leftEnergy + rightEnergy_;
    // Main-channel samples only, to match energy, which leaves out the quadrature too: n = 1000
    // gives 2000.
    count = static_cast<int32_t>(2 * n);
    if (tap_) publishReconstruction(*tap_, reconstructed_, n, energy);
    return silent;
}

template <typename T, int K>
void Encoder<T, K>::resetMainChannel(int c, uint8_t* out)
{
    constexpr uint32_t history = Main::P + 1;
    Main& predictor = predictors_[c];
    ReconstructionRing<T>& ring = rings_[c];
    ChannelQuantState<T>& channel = rate_.channels[c];
    const T scale = static_cast<T>(predictor.stateByteScale);

    // Oldest value first. All the bytes are taken before the ring is cleared and refilled.
    for (uint32_t k = 0; k < history; ++k) out[k] = keyframe_bytes::historyByte(ring.back(history - k, Main::N));
    ring.clear(Main::N, history);
    predictor.clearAnalysis();
    // The ring continues from what the bytes stand for, so a decoder starting at this keyframe can
    // hold the same values.
    for (uint32_t k = 0; k < history; ++k) ring.values[k] = (static_cast<T>(out[k]) - scale) / scale;
    ring.lastPrediction = ring.values[history - 1];
    ring.previousPrediction = ring.values[history - 2];

    out[16] = keyframe_bytes::powerByte(channel.power);
    channel.power = keyframe_bytes::restorePower<T>(out[16]);
    out[17] = keyframe_bytes::scaleByte(channel.stepScale);
    channel.stepScale = keyframe_bytes::restoreScale<T>(out[17]);
}

template <typename T, int K>
int32_t Encoder<T, K>::resetForKeyframe(uint8_t* channelFields, const KeyframeEncoderSettings& settings)
{
    resetState(channelFields);
    return applyRateSettings(settings);
}

template <typename T, int K>
void Encoder<T, K>::resetState(uint8_t* out)
{
    logLimited(resetReports_, config_->getLogger(), LogLevel::Trace, "Encoder state reset");
    const T left = rate_.channels[0].stepScale;
    const T right = rate_.channels[1].stepScale;
    if (left != right) {
        // The two main channels must leave a keyframe with one scale; the
        // larger is kept, but never above twice the smaller.
        const T even = std::min(T(2) * std::min(left, right), std::max(left, right));
        logLimited(scaleReports_, config_->getLogger(), LogLevel::Critical,
                   "Incorrect quality scale factors: {} {}, setting to {}", static_cast<double>(left),
                   static_cast<double>(right), static_cast<double>(even));
        // This precedes the channel resets so that both scale bytes come out equal. Scales 1.0 and
        // 3.0 both become 2.0; 1.0 and 1.5 both become 1.5.
        for (auto& channel : rate_.channels) channel.stepScale = even;
    }
    resetMainChannel(0, out);
    resetMainChannel(1, out + kKeyframeChannelBytes / 2);
    // The quadrature has no bytes in the channel fields, so it restarts from a cleared ring.
    rings_[2].clear(Quad::N, Quad::P + 1);
    quadPredictor_.clearAnalysis();
    rate_.bitBudget = 0;
}

template <>
KeyframeEncoderKind Encoder<double, 0>::keyframeKind() const
{
    return KeyframeEncoderKind::Double;
}

template <>
KeyframeEncoderKind Encoder<float, 4>::keyframeKind() const
{
    return KeyframeEncoderKind::Float;
}

template <>
int32_t Encoder<double, 0>::applyRateSettings(const KeyframeEncoderSettings& settings)
{
    return setFixedBitrate(settings.streamFormat, settings.bitRate, rate_, quantizers_);
}

// The keyframe writer has already reduced Plus, VBR, the noise level and the
// maximum to what stream format 3 takes.
template <>
int32_t Encoder<float, 4>::applyRateSettings(const KeyframeEncoderSettings& settings)
{
    rate_.streamFormat = settings.streamFormat;
    // Negative rates are raised to 0 before the cast, which would otherwise turn -1 into
    // 4294967295.
    return setBitrate(static_cast<uint32_t>(std::max(settings.bitRate, 0)), settings.plus, settings.vbr,
                      settings.vbrNoiseLevel, static_cast<uint32_t>(std::max(settings.maxBitRate, 0)), rate_,
                      quantizers_);
}

template <typename T, int K>
void Encoder<T, K>::updateRate(uint64_t durationMicros, int32_t bytes, uint32_t codedSamples, float energy,
                               uint32_t count)
{
    ::updateRate(durationMicros, bytes, codedSamples, energy, count, rate_, quantizers_);
}

template class Encoder<double, 0>;
template class Encoder<float, 4>;
