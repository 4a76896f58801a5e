#pragma once

#include <algorithm>
#include <array>
#include <cmath>

namespace test_decoder {

// The Levinson-Durbin recursion of the current codecs, in T throughout:
// k_m = (r[m] - sum_{j=1}^{m-1} a(m-1,j) r[m-j]) * (1 / max(E, floor)), the sum
// starting at 0 and adding j upwards; E = (1 - k_m k_m) E with E_0 = r[0].
// A reflection coefficient of magnitude 1 or more is used as it is.
// Writes a(order, 1..order) to coefficients[1..order].
template <typename T, int Order>
void levinsonDurbin(const std::array<T, Order + 1>& r, T floor, std::array<T, Order + 1>& coefficients)
{
    std::array<T, Order + 1> previous{};
    std::array<T, Order + 1> current{};
    T error = r[0];
    for (int m = 1; m <= Order; ++m) {
        T acc = T(0);
        for (int j = 1; j < m; ++j) acc = acc + previous[j] * r[m - j];
        const T k = (r[m] - acc) * (T(1) / std::max(error, floor));
        for (int j = 1; j < m; ++j) current[j] = previous[j] - k * previous[m - j];
        current[m] = k;
        error = (T(1) - k * k) * error;
        previous = current;
    }
    coefficients = current;
    coefficients[0] = T(0);
}

// p = sum_{k=1}^{Order} a_k y_k, y_k the value k samples back, added from k = 1.
template <typename T, int Order, typename Ring>
T predictionSum(const std::array<T, Order + 1>& a, const Ring& ring)
{
    T p = T(0);
    for (int k = 1; k <= Order; ++k) p = p + a[k] * ring.back(k);
    return p;
}

// The single-precision codec's guard against a runaway prediction, then the
// clamp to +-1.5 of both codecs; the ring remembers the clamped predictions.
template <typename T, typename Ring>
T limitPrediction(T p, Ring& ring, bool extrapolate)
{
    constexpr T kLimit = T(1.5);
    if (extrapolate) {
        if (std::abs(p) > T(3)) {
            const T q = (ring.last - ring.prior) + ring.last;
            if (ring.last * q < T(0))
                p = T(0);
            else
                p = std::abs(q) > std::abs(ring.last) ? ring.last : q;
        }
        ring.prior = ring.last;
    }
    p = std::max(std::min(kLimit, p), -kLimit);
    if (extrapolate) ring.last = p;
    return p;
}

} // namespace test_decoder
