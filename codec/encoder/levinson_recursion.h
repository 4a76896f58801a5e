#pragma once

#include <algorithm>

// Levinson-Durbin recursion of order P on the autocorrelation r[0..P], in the
// precision T. Row m of `a` receives the order-m coefficients at places 1..m.
// Each prediction error is bounded below by `floor` only where it divides, and
// a reflection coefficient of magnitude one or more is used as it is. The sum
// of each stage adds its terms from j = 1 upwards, starting from 0.
template <typename T, int P>
void levinsonRecursion(const T (&r)[P + 1], T (&a)[P + 1][P + 1], T floor)
{
    T error = r[0];
    for (int m = 1; m <= P; ++m) {
        T acc = 0;
        for (int j = 1; j < m; ++j) acc += a[m - 1][j] * r[m - j];
        const T k = (r[m] - acc) * (T(1) / std::max(error, floor));
        for (int j = 1; j < m; ++j) a[m][j] = a[m - 1][j] - k * a[m - 1][m - j];
        a[m][m] = k;
        error = (T(1) - k * k) * error;
    }
}
