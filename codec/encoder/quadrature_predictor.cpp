#include "codec/encoder/quadrature_predictor.h"

#include "codec/encoder/levinson_recursion.h"
#include "codec/encoder/prediction_bounds.h"

#include <algorithm>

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
    for (uint32_t k = 0; k < n; ++k) b[N - n + k] = ring.values[(ring.writePos + N - n + k) % N];
    const auto& row = window[quadratureTaperRow<T>(n)];
    const uint32_t half = sizeof(T) == sizeof(float) ? 4 : 16;
    for (uint32_t t = 0; t < half; ++t) b[N - n + t] *= row[t];
    for (uint32_t t = 0; t < half; ++t) b[N - half + t] *= row[kPredictorWindowLength - half + t];

    constexpr int S = Shape::kPartialSums;
    T partial[P + 1][S] = {};
    for (int t = 0; t < static_cast<int>(N); t += S)
        for (int k = 0; k <= P; ++k)
            for (int s = 0; s < S; ++s) partial[k][s] += b[t + s] * b[t + s - k];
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
