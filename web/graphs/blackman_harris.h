#pragma once

#include "platform/aligned_new.h"

#include <array>
#include <cstdint>

// The spectrum analyser of the browser's graphs: a four-term taper window
// (the Blackman-Nuttall coefficients), the transform geometry and a complete
// two-channel analysis. The spectrum graph sizes it to its block and tapers
// its own samples with the window; process() analyses a frame of two
// channels in place. Built once, on 64-byte aligned storage, with every
// buffer inside the object: nothing allocates afterwards. Not thread-safe:
// its user holds the server mutex.
class BlackmanHarris : public AlignedNew {
public:
    static constexpr int kStartOrder = 11;
    static constexpr int kMaxOrder = 13;
    static constexpr int32_t kMaxSize = 1 << kMaxOrder;

    // One entry of the frame: the two channels' samples in the real parts
    // before process(), their bins after it (entries 0 to N/2).
    struct BinPair {
        float firstRe;
        float firstIm;
        float secondRe;
        float secondIm;
    };

    BlackmanHarris();

    // Readies the analyser for frames of 2^order samples (1 to 13) and
    // recomputes the window; the current order, or one outside 1..13, changes nothing.
    void setSize(int order);
    // Windows, transforms and merges the frame in binPairs(); sets resultReady.
    void process();
    // Clears resultReady; geometry, window and buffers stay.
    void reset() { resultReady_ = false; }

    // Multiplies a frame of size() samples by the window, symmetrically:
    // sample j and sample N - 1 - j both by w[j].
    void applyWindow(float* samples) const;

    int order() const { return order_; }
    int32_t size() const { return size_; }
    int32_t taperLength() const { return taperLength_; }
    int32_t lastIndex() const { return size_ - 1; }
    float window(int32_t i) const { return taper_[static_cast<std::size_t>(i)]; }
    BinPair* binPairs() { return binPairs_.data(); }
    const BinPair* binPairs() const { return binPairs_.data(); }
    bool resultReady() const { return resultReady_; }

private:
    void computeWindow();

    alignas(kCacheLineAlignment) std::array<BinPair, kMaxSize> binPairs_{};
    alignas(kCacheLineAlignment) std::array<float, 2 * kMaxSize> windowedPairs_{};
    alignas(kCacheLineAlignment) std::array<float, kMaxSize + 2> splitFirst_{};
    alignas(kCacheLineAlignment) std::array<float, kMaxSize + 2> splitSecond_{};
    std::array<float, kMaxSize / 2> taper_{};
    int order_ = 0;
    int32_t size_ = 0;
    int32_t taperLength_ = 0;
    bool resultReady_ = false;
};
