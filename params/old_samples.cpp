#include "params/old_samples.h"

#include <bit>
#include <new>
#include <thread>

namespace {
// Marks a sample of a prepared ring that neither the copy nor the writer has filled yet.
const float kUnfilled = std::bit_cast<float>(0x7FC0DEADu);
constexpr auto kSampleWait = std::chrono::milliseconds(150);
constexpr auto kSwapWait = std::chrono::milliseconds(1000);
} // namespace

// A ring of samples and, per client slot, how many readers copy from it.
struct OldSamples::Block {
    std::atomic<float>* samples = nullptr;
    int32_t length = 0;
    std::atomic<int32_t> readerCounts[kClientSlots] = {};
};

OldSamples::Block* OldSamples::allocateBlock(int32_t length)
{
    void* storage = alignedAlloc(sizeof(std::atomic<float>) * static_cast<std::size_t>(length));
    if (!storage) return nullptr;
    Block* block = new (std::nothrow) Block;
    if (!block) {
        alignedFree(storage);
        return nullptr;
    }
    block->samples = static_cast<std::atomic<float>*>(storage);
    block->length = length;
    for (int32_t i = 0; i < length; ++i) new (&block->samples[i]) std::atomic<float>(kEmptySample);
    return block;
}

void OldSamples::freeBlock(Block* block)
{
    if (!block) return;
    alignedFree(block->samples);
    delete block;
}

OldSamples::OldSamples(bool createClientEvents) : hasClientEvents_(createClientEvents)
{
    for (int slot = 0; slot < kClientSlots; ++slot) {
        samplesSinceTrigger[slot].store(-1);
        lastTriggerOffset[slot].store(-1);
    }
    const int32_t length = kInitialLength + kGrowthMargin;
    current_.store(allocateBlock(length));
    ringLength_.store(current_.load() ? length : 0);
}

OldSamples::~OldSamples()
{
    freeBlock(prepared_.load());
    freeBlock(old_.load());
    freeBlock(current_.load());
}

void OldSamples::writeBlock(const float* samples, int32_t count)
{
    Block* block = current_.load();
    const int32_t length = ringLength_.load();
    if (!block || length <= 0) return;
    writing_.store(true);
    Block* mirror = prepared_.load();
    int32_t w = writeIndex.load(std::memory_order_relaxed);
    for (int32_t i = 0; i < count; ++i) {
        const float v = samples[i] * 32768.0f;
        block->samples[w].store(v, std::memory_order_relaxed);
        if (mirror) mirror->samples[w].store(v, std::memory_order_relaxed);
        if (++w >= length) {
            w = 0;
            wrapCount.fetch_add(1);
        }
    }
    writeIndex.store(w);
    blockEnd.store(w);
    readableEnd.store(w, std::memory_order_release);
    if (hasClientEvents_) {
        {
            // Under the mutex, so that a reader between its look at the
            // generation and its wait cannot miss this block.
            std::lock_guard lock(eventMutex_);
            blockGeneration_.fetch_add(1, std::memory_order_release);
        }
        eventCondition_.notify_all();
    }
    if (mirror && preparedComplete_.load(std::memory_order_acquire)) {
        pendingLength_.store(mirror->length);
        growthPending_.store(true);
        // Readers must find the new ring before anyone can see the old one as
        // free to release: a reader that loaded the old ring in between would
        // copy from freed memory.
        current_.store(mirror);
        preparedComplete_.store(false);
        prepared_.store(nullptr);
        old_.store(block);
    }
    writing_.store(false);
    blocksWritten_.fetch_add(1);
}

// Once this returns, every block the writer starts mirrors into the prepared
// ring: a block that began before the ring was published has ended.
void OldSamples::waitForMirroringBlocks() const
{
    const uint32_t started = blocksWritten_.load();
    for (int poll = 0; poll < 1000 && writing_.load() && blocksWritten_.load() == started; ++poll)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

void OldSamples::requireLength(int32_t samples)
{
    int32_t known = requiredLength_.load();
    while (samples > known && !requiredLength_.compare_exchange_weak(known, samples)) {
    }
}

void OldSamples::prepareGrowth()
{
    std::lock_guard lock(growthMutex_);
    const int32_t length = ringLength_.load();
    const int32_t required = requiredLength_.load();
    if (required <= length || old_.load() || growthPending_.load() || prepared_.load()) return;
    const int32_t newLength = ((required + 16) / 16) * 16 + kGrowthMargin;
    Block* next = allocateBlock(newLength);
    if (!next) return;
    for (int32_t i = 0; i < length; ++i) next->samples[i].store(kUnfilled, std::memory_order_relaxed);
    prepared_.store(next);
    waitForMirroringBlocks();
    const Block* source = current_.load();
    for (int32_t i = 0; i < length; ++i) {
        float expected = kUnfilled;
        next->samples[i].compare_exchange_strong(expected, source->samples[i].load(std::memory_order_relaxed),
                                                 std::memory_order_relaxed);
    }
    preparedComplete_.store(true, std::memory_order_release);
}

bool OldSamples::oldBlockInUse() const
{
    const Block* old = old_.load();
    for (int slot = 0; slot < kClientSlots; ++slot) {
        if (registering_[slot].load()) return true;
        if (old->readerCounts[slot].load() != 0) return true;
    }
    return false;
}

void OldSamples::releaseOldBlock()
{
    if (!old_.load()) return;
    // Several clients sync at once: the old ring is looked at only under the
    // mutex, so that no other client can free it in between.
    std::unique_lock lock(swapMutex_, kSwapWait);
    if (!lock.owns_lock() || !old_.load() || oldBlockInUse()) return;
    Block* old = old_.exchange(nullptr);
    ringLength_.store(pendingLength_.load());
    growthPending_.store(false);
    freeBlock(old);
}

int32_t OldSamples::syncClient(int slot)
{
    releaseOldBlock();
    prepareGrowth();
    const int32_t end = readableEnd.load(std::memory_order_acquire);
    if (slot >= 0 && slot < kClientSlots) positionSnapshot[slot].store(end);
    if (slot + 1 >= 0 && slot + 1 < kClientSlots) positionSnapshot[slot + 1].store(end);
    return end;
}

bool OldSamples::waitForSamples(int slot)
{
    if (!hasClientEvents_ || slot < 0 || slot >= kClientSlots) return false;
    std::unique_lock lock(eventMutex_);
    const bool arrived = eventCondition_.wait_for(lock, kSampleWait, [&] {
        return blockGeneration_.load(std::memory_order_acquire) != seenGeneration_[slot];
    });
    seenGeneration_[slot] = blockGeneration_.load(std::memory_order_acquire);
    return arrived;
}

bool OldSamples::copyWindow(int slot, int32_t endPosition, int32_t count, float* out)
{
    if (slot < 0 || slot >= kClientSlots || count < 0) return false;
    registering_[slot].store(true);
    Block* block = current_.load();
    block->readerCounts[slot].fetch_add(1);
    registering_[slot].store(false);
    const int32_t length = ringLength_.load();
    const bool fits = count <= length && length <= block->length;
    if (fits) {
        int32_t index = ((endPosition - count) % length + length) % length;
        for (int32_t i = 0; i < count; ++i) {
            out[i] = block->samples[index].load(std::memory_order_relaxed);
            if (++index == length) index = 0;
        }
    }
    block->readerCounts[slot].fetch_sub(1);
    return fits;
}

float OldSamples::sampleAt(int32_t index) const
{
    const Block* block = current_.load();
    const int32_t length = ringLength_.load();
    if (!block || length <= 0) return 0.0f;
    return block->samples[((index % length) + length) % length].load(std::memory_order_relaxed);
}
