#pragma once

#include <array>
#include <cstdint>

// What the receiving side learned about one stretch of played samples.
struct ReceptionStamp {
    int32_t sequence = 0;
    int64_t time = 0;          // monotonic nanoseconds when the stretch began
    uint64_t firstSample = 0;  // the stretch is [firstSample, endSample)
    uint64_t endSample = 0;
    int32_t received = 0;      // blocks that arrived in time
    int32_t missing = 0;
    int32_t late = 0;
    int32_t lateRepaired = 0;  // blocks that arrived or were rebuilt after their stretch was over
    bool mark = false;
    float silenceSeconds = 0.0f;

    bool covers(uint64_t sample) const { return sample >= firstSample && sample < endSample; }
    int32_t blockCount() const;
    bool hasLosses() const { return missing + late + lateRepaired > 0 || silenceSeconds > 0.0f; }
};

// The last ten stamps, the newest one still being filled.
class ReceptionStampRing {
public:
    static constexpr int32_t kSize = 10;
    static constexpr uint64_t kBlockSamples = 2040;

    // Starts the next stamp (the ring's oldest is overwritten); returns it.
    ReceptionStamp& push(uint64_t firstSample, uint64_t endSample, bool mark, int64_t now);
    // The stamp whose stretch holds sample, or null.
    ReceptionStamp* find(uint64_t sample);
    // The newest stamp, or null before the first push.
    ReceptionStamp* current();
    // Whether the ring has moved on from stamp.
    bool finished(const ReceptionStamp& stamp) const { return stamp.sequence != sequence_; }
    int32_t sequence() const { return sequence_; }

private:
    std::array<ReceptionStamp, kSize> stamps_{};
    int32_t index_ = 0;
    int32_t sequence_ = 0;
};
