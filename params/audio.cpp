/*
 * Appends blocks to a wrapping history ring and clears analysis counters.
 */
#include "params/audio.h"

#include <algorithm>
#include <iterator>

void Audio::reset()
{
    std::fill(std::begin(analysisCounts), std::end(analysisCounts), 0);
    analysisPending = false;
    analysisCount = 0;
}

void Audio::process()
{
    if (blockLength <= 0 || !block || !ring || ringCapacity <= 0) return;
    for (int32_t i = 0; i < blockLength; ++i) {
        ring[writePos] = block[i];
        // With capacity 4, a store at 3 moves writePos back to 0.
        if (++writePos == ringCapacity) writePos = 0;
    }
}
