#pragma once

#include "audio/source_frame.h"
#include "logging/repeat_limiter.h"

#include <cstdint>

class TarvocomInstanceConfig;

// Recovers the RDS data bits from the RDS baseband of each block: tracks the
// 1187.5 Hz bit clock by correlating the baseband with a sine on that clock,
// integrates the baseband against that sine over every half clock period and
// pairs the halves into biphase symbols. Each bit sent is the level of one
// symbol, decided from the sum of its two half integrals (the whole symbol's
// energy, not half of it), and the pairing follows the evidence of the last
// few dozen symbols rather than of one block, so that noise that a receiver
// reads through costs no more blocks here. Writes the RDS section of the
// block payload: a 3-byte header (bit count, pending and boundary flags,
// predicted clock phase) and the bits. Single precision throughout. Block
// thread only.
class RdsDataEncoder {
public:
    static constexpr float kBitRate = 1187.5f;
    static constexpr int32_t kHalfCapacity = 4096;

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
    void integrate(float x, float reference);
    void weighPairing(int32_t first);
    float reference(float phase) const;
    uint32_t pairHalves();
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
    float halfIntegrals_[kHalfCapacity] = {};  // of the block under way; entry 0 may be carried
    int32_t halfCount_ = 0;
    int32_t firstHalfParity_ = 0;  // of the running count of halves, for entry 0
    // How well halves starting at an even or an odd running count pair into
    // symbols, over the last few dozen halves.
    float pairingEvidence_[2] = {};
    int32_t pairOffset_ = 0;
    int32_t shiftCount_ = 0;
    // A composite that keeps slipping (two summed into the input) shifts
    // several blocks a second.
    RepeatLimiter shiftReports_{RepeatLimiter::kMinuteNs, 1};
    float integrator_ = 0.0f;
};
