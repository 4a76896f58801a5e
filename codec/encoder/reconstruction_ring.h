#pragma once

#include "platform/aligned_new.h"

#include <cstdint>

// The reconstructed history of one channel: the first `length` values form a
// circular buffer, writePos is the place of the next write and `written`
// counts the writes since the last clear or reload (not bounded by the length).
// The predictions and the carried middle sums are used by the single-precision
// predictors only.
template <typename T>
struct alignas(kCacheLineAlignment) ReconstructionRing {
    static constexpr int kStorage = 512;

    T values[kStorage] = {};
    uint32_t writePos = 0;
    uint32_t written = 0;
    T lastPrediction = 0;
    T previousPrediction = 0;
    bool recomputeMiddle = true;
    double middleSums[12] = {};

    // The value k samples back (k >= 1) in a ring of the given length.
    T back(uint32_t k, uint32_t length) const { return values[(writePos + length - k) % length]; }

    void append(T value, uint32_t length)
    {
        values[writePos] = value;
        writePos = writePos + 1 == length ? 0 : writePos + 1;
        ++written;
    }

    // Empties the used part and sets the write position and count to `count`.
    void clear(uint32_t length, uint32_t count)
    {
        for (uint32_t i = 0; i < length; ++i) values[i] = 0;
        writePos = count;
        written = count;
        recomputeMiddle = true;
    }
};
