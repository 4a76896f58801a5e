/*
 * Computes the rows in double on first use and returns a reference to one static table per type,
 * so callers may keep it.
 */
#include "tools/test_decoder/predictor_windows.h"

#include <cmath>
#include <numbers>

namespace test_decoder {

namespace {

std::array<std::array<double, 32>, 17> computeWindows()
{
    std::array<std::array<double, 32>, 17> rows{};
    for (int r = 0; r < 17; ++r) {
        for (int j = 0; j < 32; ++j) {
            // Row 0 passes for every j and so is all ones, which keeps the divisor below at 1 or
            // more; row 16 never passes.
            if (r <= j && j <= 31 - r) {
                rows[r][j] = 1.0;
                continue;
            }
            // Counting from the nearer end mirrors the halves: in row 4, j = 1 and j = 30 both
            // give n = 1.
            const int n = j < r ? j : 31 - j;
            rows[r][j] = 0.54 - 0.46 * std::cos(2.0 * std::numbers::pi * n / (2 * r - 1));
        }
    }
    return rows;
}

template <typename T>
std::array<std::array<T, 32>, 17> convert(const std::array<std::array<double, 32>, 17>& rows)
{
    std::array<std::array<T, 32>, 17> out{};
    for (int r = 0; r < 17; ++r)
        for (int j = 0; j < 32; ++j) out[r][j] = static_cast<T>(rows[r][j]);
    return out;
}

} // namespace

template <typename T>
const std::array<std::array<T, 32>, 17>& predictorWindows()
{
    static const std::array<std::array<T, 32>, 17> rows = convert<T>(computeWindows());
    return rows;
}

template const std::array<std::array<double, 32>, 17>& predictorWindows<double>();
template const std::array<std::array<float, 32>, 17>& predictorWindows<float>();

} // namespace test_decoder
