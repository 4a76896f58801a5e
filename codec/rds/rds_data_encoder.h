#pragma once

#include "audio/source_frame.h"

#include <cstdint>

class TarvocomInstanceConfig;

// Recovers the RDS data bits from the RDS baseband of each block: tracks the
// 1187.5 Hz bit clock by correlating the baseband with a sine on that clock,
// decides one half bit per half clock period and sends the first half of each
// pair. Writes the RDS section of the block payload: a 3-byte header (bit
// count, pending and boundary flags, predicted clock phase) and the bits.
// Single precision throughout. Block thread only.
class RdsDataEncoder {
public:
    static constexpr float kBitRate = 1187.5f;
    static constexpr int32_t kHalfBitCapacity = 4096;

    explicit RdsDataEncoder(TarvocomInstanceConfig* config);

    // Set before every block: the nominal clock advance per input sample.
    void setInputRate(uint32_t inputRate) { clockStep_ = kBitRate / float(inputRate); }
    void setClockStep(float step) { clockStep_ = step; }

    // Reads the RDS baseband of count frames, writes the section at out and
    // returns its length (3 + ceil(bits / 8)).
    int32_t encodeBlock(const SourceFrame* frames, uint32_t count, uint8_t* out);

    // The smoothed mean square of the baseband, and the RDS level from it.
    float power() const { return power_; }
    float rdsLevel() const;

    // After an input reset: the half-bit decisions start over; the clock and
    // the power keep their values.
    void resetDecisionState();

private:
    void trackSample(float x);
    void decide(float x, float reference);
    float reference(float phase) const;
    uint32_t pairHalfBits();
    void reportShift();
    void writeBit(uint8_t* out, int32_t bit);

    TarvocomInstanceConfig* config_;
    int32_t bytePos_ = 0;
    int32_t bitPos_ = 0;
    float power_ = 0.0f;
    float sineTable_[4098]{};
    float corrI_ = 0.0f;
    float corrQ_ = 0.0f;
    bool periodEnded_ = false;
    float clockPhase_ = 0.0f;
    float clockStep_ = 0.0f;
    float sumI_ = 0.0f;
    float sumQ_ = 0.0f;
    float clockError_ = 0.0f; // the phase correction of the sums, which change once a period
    float ringI_[64] = {};
    float ringQ_[64] = {};
    int32_t ringIndex_ = 0;
    float prevRef_ = 0.0f;
    int32_t halfBits_[kHalfBitCapacity] = {};
    int32_t halfBitCount_ = 0;
    int32_t pairOffset_ = 0;
    int32_t shiftCount_ = 0;
    float integrator_ = 0.0f;
};
