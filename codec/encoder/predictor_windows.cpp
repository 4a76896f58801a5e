/*
 * Computes the taper rows once in double precision, on first use, and hands out references to
 * tables that live until the program ends. The float table is rounded from the double one, so both
 * precisions share one source.
 */
#include "codec/encoder/predictor_windows.h"

#include <cmath>
#include <numbers>

namespace {

PredictorWindowTable<double> buildDoubleTable()
{
    PredictorWindowTable<double> table{};
    for (int r = 0; r < kPredictorWindowRows; ++r) {
        for (int j = 0; j < kPredictorWindowLength; ++j) {
            const int last = kPredictorWindowLength - 1;
            // Mirrored places share one n, which makes the row symmetric: in row 4, j = 0 and j =
            // 31 both give n = 0 and the value 0.08.
            const int n = j < r ? j : last - j;
            table[r][j] = (j < r || j > last - r)
                              ? 0.54 - 0.46 * std::cos(2.0 * std::numbers::pi * n / (2.0 * r - 1.0))
                              : 1.0;
        }
    }
    return table;
}

PredictorWindowTable<float> roundedTable()
{
    PredictorWindowTable<float> table{};
    for (int r = 0; r < kPredictorWindowRows; ++r)
        for (int j = 0; j < kPredictorWindowLength; ++j)
            table[r][j] = static_cast<float>(predictorWindowTable()[r][j]);
    return table;
}

} // namespace

const PredictorWindowTable<double>& predictorWindowTable()
{
    static const PredictorWindowTable<double> table = buildDoubleTable();
    return table;
}

template <>
const PredictorWindowTable<double>& predictorWindows<double>()
{
    return predictorWindowTable();
}

template <>
const PredictorWindowTable<float>& predictorWindows<float>()
{
    static const PredictorWindowTable<float> table = roundedTable();
    return table;
}
