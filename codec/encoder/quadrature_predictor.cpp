#include "codec/encoder/quadrature_predictor.h"

#include "codec/encoder/levinson_recursion.h"
#include "codec/encoder/prediction_bounds.h"

#include <algorithm>
#include <cstring>

namespace {

// The taper row: in double precision half the history length while that is 6
// to 21 values, else 11; in single precision always row 4.
template <typename T>
uint32_t quadratureTaperRow(uint32_t n)
{
    if constexpr (sizeof(T) == sizeof(float)) {
        return 4;
    } else {
        return (n >= 6 && n <= 21) ? n / 2 : 11;
    }
}

} // namespace

template <typename T>
QuadraturePredictor<T>::QuadraturePredictor() : window(predictorWindows<T>())
{
}

template <typename T>
void QuadraturePredictor<T>::clearAnalysis()
{
    std::fill(std::begin(analysis), std::end(analysis), T(0));
    for (auto& row : matrix) std::fill(std::begin(row), std::end(row), T(0));
}

// The oldest places of the block take the first `half` values of the row (a
// place past the block falls into the trailing values, which nothing reads),
// the newest places its last `half`.
template <typename T>
void QuadraturePredictor<T>::update(const ReconstructionRing<T>& ring)
{
    const uint32_t n = std::min<uint32_t>(ring.written, N);
    T* b = block();
    std::fill(b, b + (N - n), T(0));
    // The n newest values in two runs: up to the ring's end, then from its start.
    const uint32_t start = (ring.writePos + N - n) % N;
    const uint32_t firstRun = std::min(n, N - start);
    std::copy(ring.values + start, ring.values + start + firstRun, b + (N - n));
    std::copy(ring.values, ring.values + (n - firstRun), b + (N - n) + firstRun);
    const auto& row = window[quadratureTaperRow<T>(n)];
    const uint32_t half = sizeof(T) == sizeof(float) ? 4 : 16;
    for (uint32_t t = 0; t < half; ++t) b[N - n + t] *= row[t];
    for (uint32_t t = 0; t < half; ++t) b[N - half + t] *= row[kPredictorWindowLength - half + t];

    // The partial sums of a lag advance together, one lane each, and all lags
    // advance side by side, so that no lag waits for another's additions; each
    // lane still adds its products in increasing position.
    constexpr int S = Shape::kPartialSums;
    typedef T Partials __attribute__((vector_size(S * sizeof(T))));
    const auto lanes = [](const T* at) {
        Partials v;
        std::memcpy(&v, at, sizeof v);
        return v;
    };
    Partials partial[P + 1] = {};
    for (int t = 0; t < static_cast<int>(N); t += S) {
        const Partials x = lanes(b + t);
        for (int k = 0; k <= P; ++k) partial[k] += x * lanes(b + t - k);
    }
    T r[P + 1];
    for (int k = 0; k <= P; ++k) {
        T sum = partial[k][0];
        for (int s = 1; s < S; ++s) sum += partial[k][s];
        r[k] = sum;
    }
    levinsonRecursion<T, P>(r, matrix, Shape::kErrorFloor);
}

template <typename T>
T QuadraturePredictor<T>::predict(ReconstructionRing<T>& ring) const
{
    T p = 0;
    for (int k = 1; k <= P; ++k) p += coefficients()[k] * ring.back(k, N);
    return boundedPrediction(p, predictionLimit, ring);
}

template struct QuadraturePredictor<double>;
template struct QuadraturePredictor<float>;
