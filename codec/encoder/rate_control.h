#pragma once

#include "codec/tables/quantizer_pair.h"
#include "platform/aligned_new.h"

#include <cstdint>

// Adaptive step state of one channel: the step is sqrt(power) x stepScale,
// never below the step floor of the channel's quantiser.
template <typename T>
struct alignas(kCacheLineAlignment) ChannelQuantState {
    T power = 0;
    T stepScale = 0;
    int32_t mode = 0;
    int32_t levelCount = 0; // used by the legacy encoder only
};

// The three channel states (left, right, quadrature) and the rate settings
// that the keyframe writer applies and the feedback after every block reads.
template <typename T>
struct RateControl {
    ChannelQuantState<T> channels[3];
    bool plusMode = false;
    bool variableRate = false;
    int32_t noiseLevel = 1;
    uint32_t maxRate = 0;
    int32_t streamFormat = -1;
    uint32_t bitRate = 0;
    int32_t bitBudget = 0;
};

// 2^x by a 64-step table with linear interpolation, in the caller's precision.
template <typename T>
T tablePow2(T x);

// Bit-rate set-up of the single-precision encoder: mode, nominal step scale and
// step floor of both main channels. Returns the bit width of the left mode.
int32_t setBitrate(uint32_t bitRate, bool plusMode, bool variableRate, int32_t noiseLevel, uint32_t maxRate,
                   RateControl<float>& rate, QuantizerPair<float>& quantizers);

// The fixed set-up of the double-precision encoder (stream formats 1 and 2):
// no Plus, no variable rate, the bit rate held to 320..576 kbit/s. Returns the
// bit width of the left mode.
int32_t setFixedBitrate(int32_t streamFormat, int32_t bitRate, RateControl<double>& rate,
                        QuantizerPair<double>& quantizers);

// Feedback after a block was sent: the bits it took against its allowance,
// carried in the bit budget, scale both main channels' step scales.
template <typename T>
void updateRate(uint64_t durationMicros, int32_t bytes, uint32_t codedSamples, float energy, uint32_t energyCount,
                RateControl<T>& rate, QuantizerPair<T>& quantizers);
