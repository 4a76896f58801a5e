#pragma once

#include <cstddef>
#include <new>

inline constexpr std::size_t kCacheLineAlignment = 64;

// 64-byte aligned storage; returns null when the allocation fails.
void* alignedAlloc(std::size_t bytes) noexcept;
void alignedFree(void* p) noexcept;

// A mix-in that places every object of the deriving class on 64-byte aligned
// storage, so that vectorised loops over its members and the cache lines of
// hot fields line up.
struct AlignedNew {
    static void* operator new(std::size_t bytes)
    {
        if (void* p = alignedAlloc(bytes)) return p;
        throw std::bad_alloc();
    }
    static void* operator new(std::size_t bytes, const std::nothrow_t&) noexcept { return alignedAlloc(bytes); }
    static void* operator new[](std::size_t bytes) { return operator new(bytes); }
    static void operator delete(void* p) noexcept { alignedFree(p); }
    static void operator delete[](void* p) noexcept { alignedFree(p); }
};
