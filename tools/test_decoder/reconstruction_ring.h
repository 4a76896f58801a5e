#pragma once

#include <array>
#include <cstdint>

namespace test_decoder {

// The history of one channel's reconstructed samples: position is the place of
// the next write, count the writes since the last keyframe (not bounded by the
// length). last and prior are the two previous clamped predictions, which only
// the single-precision codec reads.
template <typename T, int Length>
struct ReconstructionRing {
    static constexpr int kLength = Length;
    std::array<T, Length> values{};
    int position = 0;
    uint32_t count = 0;
    T last = 0;
    T prior = 0;

    // The value k samples back (k = 1 is the newest).
    T back(int k) const { return values[(position - k % Length + Length) % Length]; }
    void push(T y)
    {
        values[position] = y;
        position = (position + 1) % Length;
        ++count;
    }
    // Restores the history a keyframe carries: restored[0..n-1], oldest first,
    // the rest of the ring zero.
    template <typename Restored>
    void reload(const Restored& restored, int n)
    {
        values.fill(T(0));
        for (int k = 0; k < n; ++k) values[k] = restored[k];
        position = n % Length;
        count = static_cast<uint32_t>(n);
    }
};

} // namespace test_decoder
