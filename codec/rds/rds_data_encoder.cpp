#include "codec/rds/rds_data_encoder.h"

#include "config/instance_config.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

constexpr float kPowerKeep = 0.9999f;
constexpr float kPowerGain = 0.0001f;
constexpr float kDecisionPower = 1.25e-5f;
constexpr float kTwoPi = 6.2831855f;
constexpr int32_t kRing = 64;
constexpr int32_t kTable = 4096;
constexpr int32_t kQuietShiftedBlocks = 5;
// Per half: the pairing evidence of the last 20 or so halves of a parity counts.
constexpr float kEvidenceKeep = 0.95f;

} // namespace

RdsDataEncoder::RdsDataEncoder(TarvocomInstanceConfig* config) : config_(config)
{
    for (int32_t i = 0; i < kTable + 2; ++i)
        sineTable_[i] = float(std::sin(2.0 * 3.14159265358979323846 * double(i) / double(kTable)));
}

float RdsDataEncoder::rdsLevel() const { return std::min(2.0f * std::sqrt(2.0f * power_) / 0.09f, 1.0f); }

void RdsDataEncoder::resetDecisionState()
{
    prevRef_ = 0.0f;
    halfCount_ = 0;
    firstHalfParity_ = 0;
    pairingEvidence_[0] = 0.0f;
    pairingEvidence_[1] = 0.0f;
    pairOffset_ = 0;
    shiftCount_ = 0;
    integrator_ = 0.0f;
}

float RdsDataEncoder::reference(float phase) const
{
    const float u = phase < 0.0f ? phase + 1.0f : phase;
    const float p = u * float(kTable);
    const uint32_t i0 = uint32_t(p);
    const float f = p - float(i0);
    return (1.0f - f) * sineTable_[i0] + sineTable_[(i0 + 1) % kTable] * f;
}

// Clock recovery: the correlation of the baseband with the sine and cosine of
// the clock over each period, sign-normalised and summed over the last 64
// periods, steers the phase so the cosine part vanishes.
void RdsDataEncoder::trackSample(float x)
{
    power_ = kPowerKeep * power_ + (kPowerGain * x) * x;
    const float theta = clockPhase_ + clockStep_;
    corrI_ = corrI_ + std::sin(theta * kTwoPi) * x;
    corrQ_ = corrQ_ + std::cos(theta * kTwoPi) * x;
    if (periodEnded_) {
        periodEnded_ = false;
        if (corrI_ < 0.0f) {
            corrI_ = -corrI_;
            corrQ_ = -corrQ_;
        }
        sumI_ = (corrI_ - ringI_[ringIndex_]) + sumI_;
        sumQ_ = (corrQ_ - ringQ_[ringIndex_]) + sumQ_;
        ringI_[ringIndex_] = corrI_;
        ringQ_[ringIndex_] = corrQ_;
        ringIndex_ = (ringIndex_ + 1) % kRing;
        corrI_ = 0.0f;
        corrQ_ = 0.0f;
        clockError_ = sumQ_ / ((std::sqrt(sumI_ * sumI_ + sumQ_ * sumQ_) + 1.0f) * 262144.0f);
    }
    float phi = theta + clockError_;
    if (phi >= 1.0f) {
        periodEnded_ = true;
        phi -= 1.0f;
    }
    clockPhase_ = phi;
    if (power_ >= kDecisionPower) integrate(x, reference(phi));
}

// At every sign change of the reference one half period ends: its integral of
// the baseband against the reference is kept.
void RdsDataEncoder::integrate(float x, float ref)
{
    if (std::signbit(ref) != std::signbit(prevRef_) && halfCount_ < kHalfCapacity) {
        halfIntegrals_[halfCount_++] = integrator_;
        if (halfCount_ >= 2) weighPairing(halfCount_ - 2);
        integrator_ = 0.0f;
    }
    integrator_ = x * ref + integrator_;
    prevRef_ = ref;
}

// The two halves of one biphase symbol have the same sign against the
// reference, so their sum outweighs their difference; two halves of
// neighbouring symbols agree only as often as the data repeats a level.
void RdsDataEncoder::weighPairing(int32_t first)
{
    const float a = halfIntegrals_[first];
    const float b = halfIntegrals_[first + 1];
    const int32_t parity = (firstHalfParity_ + first) & 1;
    pairingEvidence_[parity] = kEvidenceKeep * pairingEvidence_[parity] + (std::abs(a + b) - std::abs(a - b));
}

// Pairs the halves as the evidence says (keeping the previous pairing while
// it is even); returns how many complete pairs follow the offset.
uint32_t RdsDataEncoder::pairHalves()
{
    const int32_t n = halfCount_;
    const int32_t evenOffset = firstHalfParity_;  // the offset at which pairs start on an even count
    if (pairingEvidence_[0] > pairingEvidence_[1]) pairOffset_ = evenOffset;
    else if (pairingEvidence_[0] < pairingEvidence_[1]) pairOffset_ = 1 - evenOffset;
    if (pairOffset_ == 1) reportShift();
    uint32_t pairs = 0;
    while (pairOffset_ + 2 * int32_t(pairs) < n - 1) ++pairs;
    return pairs;
}

void RdsDataEncoder::reportShift()
{
    if (shiftCount_ > kQuietShiftedBlocks)
        logLimited(shiftReports_, config_->getLogger(), TarvoLogger::LogLevel::Warning, "RDS encoder: bits shifted");
    ++shiftCount_;
}

void RdsDataEncoder::writeBit(uint8_t* out, int32_t bit)
{
    if (bitPos_ == 8) {
        ++bytePos_;
        bitPos_ = 0;
    }
    if (bitPos_ == 0) out[bytePos_] = 0;
    if (bit != 0) out[bytePos_] |= uint8_t(0x80u >> bitPos_);
    ++bitPos_;
}

int32_t RdsDataEncoder::encodeBlock(const SourceFrame* frames, uint32_t count, uint8_t* out)
{
    std::memset(out, 0, 3);
    bytePos_ = 3;
    bitPos_ = 0;
    for (uint32_t i = 0; i < count; ++i) trackSample(frames[i].rdsBaseband);

    const int32_t n = halfCount_;
    const uint32_t pairs = pairHalves();
    for (uint32_t p = 0; p < pairs; ++p) {
        const int32_t first = pairOffset_ + 2 * int32_t(p);
        writeBit(out, halfIntegrals_[first] + halfIntegrals_[first + 1] > 0.0f ? 1 : 0);
    }
    // At most one half is left over; it becomes entry 0 of the next block.
    if (n > 0) halfIntegrals_[0] = halfIntegrals_[n - 1];
    halfCount_ = std::max(n - pairOffset_ - 2 * int32_t(pairs), 0);
    firstHalfParity_ = (firstHalfParity_ + n - halfCount_) & 1;

    // The phase predicted for the first sample of the next block.
    const float a0 = 1.0f + clockPhase_;
    const float a = a0 - std::floor(a0);
    const float b0 = (clockStep_ + 1.0f) + clockPhase_;
    const float b = b0 - std::floor(b0);
    const uint32_t q = uint32_t(std::clamp(b, 0.0f, 1.0f) * 65536.0f);
    const float c = float(q) / 65536.0f;
    const bool boundary = (c <= 0.2 && a >= 0.8) || (a < 0.5f && c >= 0.5f);

    out[0] = uint8_t((pairs % 64) | (halfCount_ == 1 ? 0x80u : 0u) | (boundary ? 0x40u : 0u));
    out[1] = uint8_t(q >> 8);
    out[2] = uint8_t(q);
    return bytePos_ + (bitPos_ != 0 ? 1 : 0);
}
