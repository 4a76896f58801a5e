#pragma once

#include <cstdint>

// What the player delivered and what it could not. lostFrames counts the
// frames of cycles the JACK graph ran without the player (its callback was
// late or stalled): a receiver that misses exactly these lost them here, not
// downstream.
struct PlayerCounts {
    uint64_t cycles = 0;
    uint64_t frames = 0;
    uint64_t xruns = 0;
    uint64_t lostFrames = 0;
    uint64_t stalls = 0;
};
