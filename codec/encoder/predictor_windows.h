#pragma once

#include <array>

// Taper rows of the predictor analyses: row r holds, at its first r and last r
// places, the halves of a 2r-point Hamming window 0.54 - 0.46 cos(2 pi n / (2r - 1))
// (n counted from either end) and 1.0 between them. Row 0 is all ones.
inline constexpr int kPredictorWindowRows = 17;
inline constexpr int kPredictorWindowLength = 32;

template <typename T>
using PredictorWindowTable = std::array<std::array<T, kPredictorWindowLength>, kPredictorWindowRows>;

// The rows in double precision, and each value rounded once to float.
const PredictorWindowTable<double>& predictorWindowTable();
template <typename T>
const PredictorWindowTable<T>& predictorWindows();
