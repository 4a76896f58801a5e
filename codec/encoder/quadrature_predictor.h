#pragma once

#include "codec/encoder/predictor_windows.h"
#include "codec/encoder/reconstruction_ring.h"
#include "platform/aligned_new.h"

#include <cstdint>

template <typename T>
struct QuadraturePredictorShape;
template <>
struct QuadraturePredictorShape<double> {
    static constexpr uint32_t kLength = 64;
    static constexpr int kOrder = 5;
    static constexpr int kPartialSums = 2;
    static constexpr double kErrorFloor = 0x1p-1022;
};
template <>
struct QuadraturePredictorShape<float> {
    static constexpr uint32_t kLength = 32;
    static constexpr int kOrder = 3;
    static constexpr int kPartialSums = 4;
    static constexpr float kErrorFloor = 0x1p-114f;
};

// The smaller predictor of the stereo quadrature channel. Each lag sum is
// accumulated as kPartialSums interleaved partial sums (by position modulo
// their number, each in increasing position), added in order at the end.
template <typename T>
struct alignas(kCacheLineAlignment) QuadraturePredictor {
    using Shape = QuadraturePredictorShape<T>;
    static constexpr uint32_t N = Shape::kLength;
    static constexpr int P = Shape::kOrder;
    static constexpr int kGuard = 16;
    static constexpr int kTrailing = 24;

    QuadraturePredictor();

    void update(const ReconstructionRing<T>& ring);
    T predict(ReconstructionRing<T>& ring) const;
    void clearAnalysis();

    const T* coefficients() const { return matrix[P]; }
    T* block() { return analysis + kGuard; }

    alignas(kCacheLineAlignment) T analysis[kGuard + N + kTrailing] = {};
    alignas(kCacheLineAlignment) T matrix[P + 1][P + 1] = {};
    T predictionLimit = T(1.5);
    int32_t stateByteScale = 128;
    alignas(kCacheLineAlignment) PredictorWindowTable<T> window;
};

extern template struct QuadraturePredictor<double>;
extern template struct QuadraturePredictor<float>;
