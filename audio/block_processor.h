#pragma once

#include "audio/source_frame.h"

#include <cstdint>

// What the audio source's block thread hands each full block to: the codec's
// block pipeline. Both calls come on the block thread.
class BlockProcessor {
public:
    virtual ~BlockProcessor() = default;
    virtual void processBlock(const SourceFrame* frames, uint32_t count) = 0;
    // The unread input was discarded; state that tracks the input's
    // continuity (such as the RDS symbol clock) starts over.
    virtual void onInputReset() = 0;
};
