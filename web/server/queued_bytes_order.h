#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

// A reply the listener is writing, as the bounds on the bytes queued for
// slow readers see it: who it is for, the memory it still holds (none for
// a file, read as the peer takes it) and when it started.
struct QueuedReply {
    uint32_t address = 0;
    int64_t heldBytes = 0;
    int64_t startedNs = 0;
};

// The replies to reset, by place and in the order they go, so that the
// memory held is within its bounds: an address past perAddress gives up its
// oldest replies; past total, the addresses holding the most give way
// together, the oldest of their replies first, so that an address holding
// less is never the one that pays and no address number decides between
// addresses that tie. Only replies that hold memory are reset for it.
std::vector<std::size_t> repliesBeyondQueuedBounds(std::span<const QueuedReply> replies, int64_t perAddress,
                                                   int64_t total);
