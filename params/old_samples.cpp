#include "params/old_samples.h"

#include <algorithm>
#include <bit>
#include <new>
#include <thread>

namespace {
// Marks a sample of a prepared ring that neither the copy nor the writer has filled yet.
const float kUnfilled = std::bit_cast<float>(0x7FC0DEADu);
constexpr auto kSampleWait = std::chrono::milliseconds(150);
// A waiting reader looks for a new block this often: well within one block of
// the sound card, and no thread but the reader's own is involved.
constexpr auto kSamplePoll = std::chrono::milliseconds(2);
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
    publishedPlace_.store(place(0, ringLength_.load()));
}

uint64_t OldSamples::place(int32_t writeIndex, int32_t length)
{
    return (uint64_t{static_cast<uint32_t>(length)} << 32) | static_cast<uint32_t>(writeIndex);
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
    // Claimed before any sample is stored, and the samples are stored with
    // release: a reader that sees one of them sees this claim too.
    const uint64_t end = claimedEnd_.load(std::memory_order_relaxed) + static_cast<uint64_t>(std::max(count, 0));
    claimedEnd_.store(end, std::memory_order_relaxed);
    Block* mirror = prepared_.load();
    int32_t w = writeIndex.load(std::memory_order_relaxed);
    for (int32_t i = 0; i < count; ++i) {
        const float v = samples[i] * 32768.0f;
        block->samples[w].store(v, std::memory_order_release);
        if (mirror) mirror->samples[w].store(v, std::memory_order_release);
        if (++w >= length) {
            w = 0;
            wrapCount.fetch_add(1);
        }
    }
    writeIndex.store(w);
    blockEnd.store(w);
    readableEnd.store(w, std::memory_order_release);
    // The place before the end: a reader that loads the end first finds a
    // place at least as new.
    publishedPlace_.store(place(w, length), std::memory_order_release);
    publishedEnd_.store(end, std::memory_order_release);
    // Only counted: waiting readers look at the count themselves.
    blockGeneration_.fetch_add(1, std::memory_order_release);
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
    // Looked at in the reverse order of the writer's swap (growth pending,
    // then the prepared ring let go, then the old ring kept) and of the
    // release (the new length, then growth pending cleared): a swap half
    // done always shows, and the length read is the one that holds. In
    // another order a swap could pass unseen: a second ring would then be
    // prepared from the stale length and swapped in over the old one, which
    // would never be freed.
    if (prepared_.load() || growthPending_.load() || old_.load()) return;
    const int32_t length = ringLength_.load();
    const int32_t required = requiredLength_.load();
    if (required <= length) return;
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
    const auto deadline = std::chrono::steady_clock::now() + kSampleWait;
    for (;;) {
        const uint32_t generation = blockGeneration_.load(std::memory_order_acquire);
        if (seenGeneration_[slot].exchange(generation) != generation) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(kSamplePoll);
    }
}

// The writer went on from publishedPlace: from its write index, wrapping at a
// length no shorter than the one published there. Whole when the writer was
// not inside the window (endPosition - count .. endPosition, modulo length)
// and cannot have reached it with the samples it claimed since publishedEnd.
bool OldSamples::windowUntouched(uint64_t publishedPlace, uint64_t publishedEnd, int32_t endPosition, int32_t count,
                                 int32_t length) const
{
    if (count == 0) return true;
    const int64_t writer = static_cast<uint32_t>(publishedPlace);
    const int64_t writerLength = static_cast<uint32_t>(publishedPlace >> 32);
    const int64_t end = ((int64_t{endPosition} % length) + length) % length;
    const int64_t start = (end - count + length) % length;
    const bool wraps = start >= end;
    // A reader held up after it took its end finds the writer past the
    // window's start: the beginning is already overwritten, newer than the
    // rest, however still the writer stands during the copy.
    const bool inside = wraps ? (writer > start || writer < end) : (writer > start && writer < end);
    if (inside) return false;
    // Samples the writer stores before it reaches position q.
    const auto reach = [&](int64_t q) { return q >= writer ? q - writer : writerLength - writer + q; };
    int64_t room = reach(start);
    if (wraps) room = std::min(room, reach(0));
    // Loaded after the copy's acquiring loads: a sample stored after a claim
    // makes that claim visible here.
    const uint64_t written = claimedEnd_.load(std::memory_order_relaxed) - publishedEnd;
    return written <= static_cast<uint64_t>(room);
}

bool OldSamples::copyWindow(int slot, int32_t endPosition, int32_t count, float* out)
{
    if (slot < 0 || slot >= kClientSlots || count < 0) return false;
    const uint64_t publishedEnd = publishedEnd_.load(std::memory_order_acquire);
    const uint64_t publishedPlace = publishedPlace_.load(std::memory_order_acquire);
    registering_[slot].store(true);
    Block* block = current_.load();
    block->readerCounts[slot].fetch_add(1);
    registering_[slot].store(false);
    const int32_t length = ringLength_.load();
    bool fits = count <= length && length <= block->length;
    if (fits) {
        int32_t index = ((endPosition - count) % length + length) % length;
        for (int32_t i = 0; i < count; ++i) {
            out[i] = block->samples[index].load(std::memory_order_acquire);
            if (++index == length) index = 0;
        }
        fits = windowUntouched(publishedPlace, publishedEnd, endPosition, count, length);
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
