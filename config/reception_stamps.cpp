/*
 * Keeps the latest stamps in a ring that push advances and find searches by sample position.
 * Sequence numbers start at 1, so 0 marks a slot not yet filled.
 */
#include "config/reception_stamps.h"

int32_t ReceptionStamp::blockCount() const
{
    if (endSample <= firstSample) return 0;
    // Rounds up, so a partial last block counts: 2041 samples make 2 blocks.
    const uint64_t blocks = (endSample - firstSample + ReceptionStampRing::kBlockSamples - 1) / ReceptionStampRing::kBlockSamples;
    return static_cast<int32_t>(blocks);
}

ReceptionStamp& ReceptionStampRing::push(uint64_t firstSample, uint64_t endSample, bool mark, int64_t now)
{
    // The index moves first, so from the first push (slot 1) on it names the newest stamp.
    index_ = (index_ + 1) % kSize;
    ++sequence_;
    ReceptionStamp& stamp = stamps_[static_cast<std::size_t>(index_)];
    stamp = ReceptionStamp{};
    stamp.sequence = sequence_;
    stamp.time = now;
    stamp.firstSample = firstSample;
    stamp.endSample = endSample;
    stamp.mark = mark;
    return stamp;
}

ReceptionStamp* ReceptionStampRing::find(uint64_t sample)
{
    for (ReceptionStamp& stamp : stamps_) {
        if (stamp.sequence != 0 && stamp.covers(sample)) return &stamp;
    }
    return nullptr;
}

ReceptionStamp* ReceptionStampRing::current()
{
    return sequence_ == 0 ? nullptr : &stamps_[static_cast<std::size_t>(index_)];
}
