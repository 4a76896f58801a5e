#pragma once

#include <cstddef>

namespace platform {

// Real FFT of 2^order points (orders 1 to 16) on 32-bit floats.
//
// Packed layout: the forward transform of N real samples gives the N/2 + 1
// complex bins as N + 2 interleaved floats, real part of bin k at float 2k and
// imaginary part at float 2k + 1; the imaginary parts of bin 0 and bin N/2 are
// 0. The forward transform is not scaled; the inverse is scaled by 1/N, so a
// forward and an inverse transform in a row give the input back. The inverse
// takes bins 0 and N/2 as real and never reads their imaginary parts.
//
// Any float buffer serves; buffers on 64-byte boundaries (alignedAlloc,
// AlignedNew) take the faster vector path. An in-place buffer holds N + 2
// floats. The set-ups of all orders are made once, by
// prepareAll() at start-up or on the first use of one of them, and are only
// read afterwards, so transforms may run on any thread at the same time.
class RealFft {
public:
    static constexpr int kMinOrder = 1;
    static constexpr int kMaxOrder = 16;

    // Makes the set-ups of every order; true when all of them exist. Safe to
    // call from several threads; only the first call does the work.
    static bool prepareAll();

    // The set-up for 2^order points, or null for an order outside 1..16 or a
    // set-up that could not be made.
    static const RealFft* forOrder(int order);

    std::size_t size() const { return size_; }

    void forward(float* data) const;
    void forward(const float* samples, float* spectrum) const;
    void inverse(float* data) const;
    void inverse(const float* spectrum, float* samples) const;

    RealFft(const RealFft&) = delete;
    RealFft& operator=(const RealFft&) = delete;
    ~RealFft();

private:
    // The four plans of one buffer alignment.
    struct Plans {
        void* forwardInPlace = nullptr;
        void* forwardOutOfPlace = nullptr;
        void* inverseInPlace = nullptr;
        void* inverseOutOfPlace = nullptr;
    };

    explicit RealFft(int order);
    static void make(Plans& plans, int n, float* samples, float* spectrum, unsigned flags);
    static void destroy(Plans& plans);
    static bool valid(const Plans& plans);
    const Plans& plansFor(const float* a, const float* b) const;
    void scale(float* samples) const;

    std::size_t size_;
    Plans aligned_;    // for buffers on vector boundaries
    Plans unaligned_;  // for any other buffer
};

} // namespace platform
