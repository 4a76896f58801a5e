#pragma once

#include "codec/encoder/predictor_windows.h"
#include "codec/encoder/reconstruction_ring.h"
#include "platform/aligned_new.h"

#include <cstdint>

// Sizes of the main-channel predictor in each precision: ring and analysis
// length, predictor order, taper length at each end and the error floor of the
// recursion (the smallest normal double; 2^-114 in single precision).
template <typename T>
struct MainPredictorShape;
template <>
struct MainPredictorShape<double> {
    static constexpr uint32_t kLength = 128;
    static constexpr int kOrder = 15;
    static constexpr double kErrorFloor = 0x1p-1022;
};
template <>
struct MainPredictorShape<float> {
    static constexpr uint32_t kLength = 320;
    static constexpr int kOrder = 11;
    static constexpr float kErrorFloor = 0x1p-114f;
};

// The backward-adaptive predictor of a main channel: before every sample its
// coefficients are recomputed from the channel's reconstructed history alone
// (tapered autocorrelation and Levinson-Durbin), so a decoder derives the same
// coefficients from the same indices.
//
// Summation orders, fixed for encoder and decoder alike: every autocorrelation
// lag adds its products in increasing position; the double-precision lag sums
// run over the whole block with the zero guard standing in for the places
// before it (adding +0 leaves a sum unchanged). The prediction adds its terms
// from one sample back onwards.
template <typename T>
struct alignas(kCacheLineAlignment) LinearPredictor {
    using Shape = MainPredictorShape<T>;
    static constexpr uint32_t N = Shape::kLength;
    static constexpr int P = Shape::kOrder;
    static constexpr int kGuard = 16;

    LinearPredictor();

    // Recomputes the coefficients from the newest min(written, N) values.
    void update(ReconstructionRing<T>& ring);
    // The clamped prediction of the next value; in single precision it also
    // moves the ring's two stored predictions.
    T predict(ReconstructionRing<T>& ring) const;
    // Forgets the analysis (the keyframe's state reset).
    void clearAnalysis();

    const T* coefficients() const { return matrix[P]; }
    // The analysis block of a history shorter than N: block()[i] for i in
    // 0..N-1, with kGuard zeros before it.
    T* block() { return analysis + kGuard; }

    alignas(kCacheLineAlignment) T analysis[kGuard + N] = {};
    alignas(kCacheLineAlignment) T matrix[P + 1][P + 1] = {};
    T predictionLimit = T(1.5);
    int32_t stateByteScale = 128;
    alignas(kCacheLineAlignment) PredictorWindowTable<T> window;

    // Double precision with a full history: the next sample's block, newest
    // first, and its sums over all but the newest place, which are made while
    // the current sample's recursion runs; they hold for the ring count
    // carriedWritten (0: nothing carried).
    alignas(kCacheLineAlignment) T nextReversed[kGuard + N] = {};
    T nextSums[P + 1] = {};
    uint32_t carriedWritten = 0;
    // Single precision with a full history: the next sample's block (all but
    // its newest place, after kGuard zeros), its edge sums but for the newest
    // place (in nextSums) and the next move of the middle sums.
    alignas(kCacheLineAlignment) T nextBlock[kGuard + N] = {};
    T nextMoved[P + 1] = {};

private:
    void carrySums(const ReconstructionRing<T>& ring, T (&r)[P + 1]);
    void sumsAfresh(ReconstructionRing<T>& ring, uint32_t n, T (&r)[P + 1]);
    void carriedSums(ReconstructionRing<T>& ring, T (&r)[P + 1]);
};

template <>
void LinearPredictor<double>::update(ReconstructionRing<double>& ring);
template <>
void LinearPredictor<double>::carrySums(const ReconstructionRing<double>& ring, double (&r)[P + 1]);
template <>
void LinearPredictor<float>::sumsAfresh(ReconstructionRing<float>& ring, uint32_t n, float (&r)[P + 1]);
template <>
void LinearPredictor<float>::carriedSums(ReconstructionRing<float>& ring, float (&r)[P + 1]);
template <>
void LinearPredictor<float>::update(ReconstructionRing<float>& ring);

extern template struct LinearPredictor<double>;
extern template struct LinearPredictor<float>;
