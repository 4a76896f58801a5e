/*
 * Gets cache-line aligned memory from posix_memalign, which plain free can release.
 */
#include "platform/aligned_new.h"

#include <cstdlib>

void* alignedAlloc(std::size_t bytes) noexcept
{
    void* p = nullptr;
    // Zero bytes are requested as 64, so that null means failure alone.
    if (posix_memalign(&p, kCacheLineAlignment, bytes == 0 ? kCacheLineAlignment : bytes) != 0) return nullptr;
    return p;
}

void alignedFree(void* p) noexcept { std::free(p); }
