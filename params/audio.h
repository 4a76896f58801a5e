#pragma once

#include "platform/aligned_new.h"
#include "platform/non_copyable.h"
#include "platform/real_fft.h"

#include <cstdint>

// The common base of the blocks that keep or analyse a history of audio
// values (the input tilt correction, the graphs' sample history and the
// spectrum analysers): every object lies on 64-byte aligned storage, and the
// base carries the analysis sizes with their defaults and a history ring with
// its write position. A subclass allocates the ring and points block at the
// values to append. No lock: each subclass decides which thread calls process
// and reset.
class alignas(kCacheLineAlignment) Audio : public AlignedNew, NonCopyable {
public:
    Audio() = default;
    virtual ~Audio() = default;

    // Clears the counters of an analysis in progress; the ring, its write
    // position and the sizes stay as they are.
    virtual void reset();
    // Nothing to bring up to date in any block.
    virtual void update() {}
    // Appends blockLength values of block to the ring, wrapping at
    // ringCapacity; a block longer than the ring leaves only its last
    // ringCapacity values. Does nothing without a block or a ring.
    virtual void process();

    int32_t spanLength = 14272; // subclasses' own use
    int32_t windowShift = 0;    // an analyser derives windowLength from it
    int32_t hopLength = 12288;  // blockLength - 2 x windowLength at the defaults
    int32_t blockLength = 14336;
    int32_t blockCount = 0; // subclasses' own use
    bool subclassFlags[2] = {};
    int32_t analysisCounts[2] = {}; // cleared by reset
    int32_t fftOrder = 13;
    bool fftReady = false; // subclasses' own use
    const platform::RealFft* fft = nullptr;
    float* fftWork[2] = {};
    int32_t fftSize = 8192;
    int32_t windowLength = 1024;
    int32_t fftMask = 8191;
    int32_t halfSize = 4096;
    int32_t halfMask = 4095;
    int32_t ringCapacity = 14338;
    bool analysisPending = false; // cleared by reset
    int32_t analysisCount = 0;    // cleared by reset
    const float* block = nullptr;
    float* ring = nullptr;
    int32_t writePos = 0;
    int32_t ringLast = 14337; // ringCapacity - 1
    int32_t subclassCounts[3] = {};
};
