#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>

// The last N numbers added, each with the time it was added (any clock the
// caller keeps, 0 when it keeps none): the newest takes the place of the
// oldest. Holds N zeros at first, so callers keep 0 for "no number".
template <std::size_t N>
class RecentNumbers {
public:
    bool contains(int32_t number) const { return std::find(numbers_.begin(), numbers_.end(), number) != numbers_.end(); }

    // Whether number was added at a time after since.
    bool containsAfter(int32_t number, int64_t since) const
    {
        for (std::size_t i = 0; i < N; ++i)
            if (numbers_[i] == number && addedAt_[i] > since) return true;
        return false;
    }

    void add(int32_t number, int64_t at = 0)
    {
        numbers_[next_] = number;
        addedAt_[next_] = at;
        next_ = (next_ + 1) % N;
    }

private:
    std::array<int32_t, N> numbers_{};
    std::array<int64_t, N> addedAt_{};
    std::size_t next_ = 0;
};
