#pragma once

#include "audio/sample_ring_buffer.h"

// A float ring filled by overlap-add: each frame of 4096 samples overlaps the
// previous one by 1024 samples, so a frame finishes 3072 samples. The 1024
// slots after the write position hold the unfinished tail of the last frame;
// the consumer reads only up to the write position and never sees a partial sum.
template <uint32_t N>
class SlidingWindow : public SampleRingBuffer<float, N> {
    using Ring = SampleRingBuffer<float, N>;

public:
    static constexpr uint32_t kFrameLength = 4096;
    static constexpr uint32_t kHop = 3072;
    static constexpr uint32_t kOverlap = kFrameLength - kHop;

    using Ring::Ring;

    // Adds the head of a 4096-sample frame onto the pending tail, stores the
    // rest and publishes 3072 samples. A frame that does not fit whole (the
    // pending tail counted) is dropped and reported.
    void overlapAdd(const float* frame)
    {
        const uint64_t w = this->writePosition_.load();
        const uint64_t r = this->readPosition_.load();
        if ((w - r) + kFrameLength > N) {
            ring_report::fullWindow(this->config_, this->producerReports_, kFrameLength, this->name_);
            return;
        }
        this->forEachFrom(w, kOverlap, [frame](float* ring, uint32_t from, uint32_t length) {
            for (uint32_t j = 0; j < length; ++j) ring[j] += frame[from + j];
        });
        const float* rest = frame + kOverlap;
        this->forEachFrom(w + kOverlap, kHop, [rest](float* ring, uint32_t from, uint32_t length) {
            std::memcpy(ring, rest + from, sizeof(float) * length);
        });
        this->writePosition_.fetch_add(kHop);
    }
};
