#pragma once

#include "params/audio.h"
#include "params/param_types.h"
#include "platform/timed_mutex.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>

// A ring of the most recent input samples (x 32768) for the browser's scope and
// spectrum graphs: written block by block on the audio callback thread, read
// window by window, per client slot, by the graph code.
//
// The audio thread never allocates, takes no lock and wakes no thread: it
// publishes each block (its end and the count of blocks), and a reader waiting
// for a block looks at that count on a short timer of its own. A reader's copy
// is checked against the writer's progress, so a window that the writer
// reached before or while it was copied is never taken for whole. A ring that a reader needs
// larger is prepared on a reader's thread (syncClient): the new ring is
// allocated there, the writer mirrors each block into it while the old samples
// are copied over (a copy never overwrites a sample the writer already put
// there), and the writer then only swaps the prepared ring in. The old ring is
// freed by a later syncClient once no reader uses it; only then does the ring
// length change. It keeps this growing ring of its own rather than the
// fixed ring of the Audio base, which it leaves unused.
class OldSamples : public Audio {
public:
    static constexpr int32_t kInitialLength = 24000;
    static constexpr int32_t kGrowthMargin = 28672;
    static constexpr float kEmptySample = 1e-11f;

    explicit OldSamples(bool createClientEvents);
    ~OldSamples() override;

    // The writer (audio callback thread): stores the block x 32768, publishes
    // the new end and the block count, and swaps in a prepared larger ring.
    void writeBlock(const float* samples, int32_t count);

    // Releases an old ring when no reader uses it, prepares a larger ring when
    // one was asked for, and sets the position snapshots of slot and slot + 1
    // to the readable end, which it returns.
    int32_t syncClient(int slot);
    // Waits up to 150 ms for a block the slot has not seen yet (histories with
    // client events only), looking every 2 ms; true when one arrived. Each
    // block releases a waiter of the slot once.
    bool waitForSamples(int slot);
    // Raises the length that readers need (never lowers it).
    void requireLength(int32_t samples);

    // The reading protocol: copies count samples that end at endPosition
    // (modulo the ring length) into out. False when the ring is shorter than
    // count, or when the writer had entered the window before the copy or
    // reached it during the copy: out then holds no whole window.
    bool copyWindow(int slot, int32_t endPosition, int32_t count, float* out);
    // Sample at a ring index (for tests and the spectrum's single reads), modulo the ring length.
    float sampleAt(int32_t index) const;

    int32_t ringLength() const { return ringLength_.load(); }
    int32_t requiredLength() const { return requiredLength_.load(); }
    bool growthPending() const { return growthPending_.load(); }
    bool hasClientEvents() const { return hasClientEvents_; }

    void setRates(float inputRate)
    {
        inputRate_.store(inputRate);
        historyRate_.store(inputRate * static_cast<float>(interpolationFactor));
    }
    float inputRate() const { return inputRate_.load(); }
    float historyRate() const { return historyRate_.load(); }

    const int32_t interpolationFactor = 1;
    std::atomic<int32_t> writeIndex{0};
    std::atomic<int32_t> blockEnd{0};
    std::atomic<int32_t> readableEnd{0};
    std::atomic<int32_t> wrapCount{0};
    // What the graph code keeps per history and per client slot.
    std::atomic<int32_t> lastSeenWriteIndex{0};
    std::atomic<int32_t> positionSnapshot[kClientSlots] = {};
    std::atomic<int32_t> triggerSearchIndex[kClientSlots] = {};
    std::atomic<float> triggerLevel[kClientSlots] = {};
    std::atomic<int32_t> samplesSinceTrigger[kClientSlots];
    std::atomic<int32_t> lastTriggerOffset[kClientSlots];

private:
    struct Block;

    // What the writer publishes after each block: where the next block goes
    // (low half) and the ring length that block was written with (high half).
    static uint64_t place(int32_t writeIndex, int32_t length);
    bool windowUntouched(uint64_t publishedPlace, uint64_t publishedEnd, int32_t endPosition, int32_t count,
                         int32_t length) const;

    static Block* allocateBlock(int32_t length);
    static void freeBlock(Block* block);
    void prepareGrowth();
    void waitForMirroringBlocks() const;
    void releaseOldBlock();
    bool oldBlockInUse() const;

    std::atomic<int32_t> ringLength_{0};
    std::atomic<Block*> current_{nullptr};
    std::atomic<Block*> old_{nullptr};
    std::atomic<Block*> prepared_{nullptr};
    std::atomic<bool> preparedComplete_{false};
    std::atomic<int32_t> pendingLength_{0};
    std::atomic<int32_t> requiredLength_{0};
    std::atomic<bool> growthPending_{false};
    std::atomic<bool> writing_{false};
    std::atomic<uint32_t> blocksWritten_{0};
    // Samples written since the start: claimed before a block is stored, published after it.
    std::atomic<uint64_t> claimedEnd_{0};
    std::atomic<uint64_t> publishedEnd_{0};
    std::atomic<uint64_t> publishedPlace_{0};
    std::atomic<bool> registering_[kClientSlots] = {};
    std::atomic<float> inputRate_{0.0f};
    std::atomic<float> historyRate_{0.0f};

    const bool hasClientEvents_;
    std::atomic<uint32_t> blockGeneration_{0};
    std::atomic<uint32_t> seenGeneration_[kClientSlots] = {};
    platform::TimedMutex swapMutex_;
    std::mutex growthMutex_;
};
