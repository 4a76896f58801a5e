#pragma once

#include "audio/sample_ring_buffer.h"
#include "audio/source_frame.h"
#include "audio/stream_clock.h"
#include "logging/repeat_limiter.h"
#include "platform/aligned_new.h"
#include "platform/non_copyable.h"
#include "platform/semaphore.h"

#include <atomic>
#include <cstdint>
#include <thread>

class BlockProcessor;
class TarvocomInstanceConfig;

// The input side of the encoder: the demodulator thread appends one
// SourceFrame per input sample to the input ring and counts them in
// sampleCount; the block thread takes one block's worth of units at a time,
// reads that many records and hands them to the block processor.
//
// An overflow empties the input. The producer only requests that: it sets a
// flag, stops storing and wakes the block thread, which discards the unread
// records itself. So the read position is only ever moved by the consumer and
// can never pass the write position, and no record from before the reset is
// ever handed on after it.
class AudioSource : public AlignedNew, NonCopyable {
public:
    static constexpr uint32_t kInputCapacity = 192000;
    static constexpr uint32_t kMaxBlock = 4096;
    using InputRing = SampleRingBuffer<SourceFrame, kInputCapacity>;

    AudioSource(TarvocomInstanceConfig* config, BlockProcessor* processor);
    // Stops and joins the block thread. Derived classes have stopped their
    // producers before this runs.
    virtual ~AudioSource();

    virtual void start() = 0;
    virtual void stop() = 0;

    // Demodulator thread: appends n records. False when they did not fit and
    // the input is being reset (the caller starts its demodulator over).
    bool writeInput(const SourceFrame* frames, uint32_t n);

    uint32_t inputRate() const { return inputRate_; }
    // Records per block at the input rate.
    uint32_t blockSize() const { return blockSize_; }

    TarvocomInstanceConfig* config() const { return config_; }
    const InputRing& inputBuffer() const { return inputBuffer_; }
    StreamClock& streamClock() { return streamClock_; }

    // Values handed between threads, each on its own.
    std::atomic<float> pilotLevel{0.0f};
    std::atomic<bool> soundcardSource{false};
    std::atomic<float> rdsLevel{0.0f};
    std::atomic<bool> rdsOnCosine{false};

private:
    void encoderThread();
    void applyInputReset();
    void postLegacyNotice();

    const uint32_t inputRate_; // fixed when the source is built
    TarvocomInstanceConfig* const config_;
    BlockProcessor* const processor_;
    const uint32_t blockSize_;
    InputRing inputBuffer_;
    Semaphore sampleCount_;
    std::atomic<bool> resetRequested_{false};
    std::atomic<bool> running_{true};
    StreamClock streamClock_;
    // Each of these can come with every block for as long as its cause lasts.
    RepeatLimiter fullReports_{RepeatLimiter::kMinuteNs};  // the audio thread's
    RepeatLimiter shortReports_{RepeatLimiter::kMinuteNs}; // the block thread's
    alignas(64) SourceFrame blockBuffer_[kMaxBlock];
    std::thread blockThread_;
};
