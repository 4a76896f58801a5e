#pragma once

#include <algorithm>
#include <type_traits>
#include <utility>

// Levinson-Durbin recursion of order P on the autocorrelation r[0..P], in the
// precision T. Row m of `a` receives the order-m coefficients at places 1..m.
// Each prediction error is bounded below by `floor` only where it divides, and
// a reflection coefficient of magnitude one or more is used as it is. The sum
// of each stage adds its terms from j = 1 upwards, starting from 0.
//
// The stages are unrolled at compile time: every loop has a fixed length, so
// the recursion runs without loop overhead once per sample and channel.
template <typename T, int P, int M>
inline void levinsonStage(const T (&r)[P + 1], T (&a)[P + 1][P + 1], T floor, T& error)
{
    T acc = 0;
    for (int j = 1; j < M; ++j) acc += a[M - 1][j] * r[M - j];
    const T k = (r[M] - acc) * (T(1) / std::max(error, floor));
    for (int j = 1; j < M; ++j) a[M][j] = a[M - 1][j] - k * a[M - 1][M - j];
    a[M][M] = k;
    error = (T(1) - k * k) * error;
}

template <typename T, int P, typename Between, int... Stage>
inline void levinsonStages(const T (&r)[P + 1], T (&a)[P + 1][P + 1], T floor, Between& between,
                           std::integer_sequence<int, Stage...>)
{
    T error = r[0];
    ((levinsonStage<T, P, Stage + 1>(r, a, floor, error), between(std::integral_constant<int, Stage + 1>{})), ...);
}

// The recursion with independent work after each stage m (between(m), m = 1..P,
// given as std::integral_constant so that the work may depend on m at compile
// time): the processor runs that work beside the recursion's long chain of
// dependent operations, which it does not change.
template <typename T, int P, typename Between>
void levinsonRecursion(const T (&r)[P + 1], T (&a)[P + 1][P + 1], T floor, Between&& between)
{
    levinsonStages<T, P>(r, a, floor, between, std::make_integer_sequence<int, P>{});
}

template <typename T, int P>
void levinsonRecursion(const T (&r)[P + 1], T (&a)[P + 1][P + 1], T floor)
{
    levinsonRecursion<T, P>(r, a, floor, [](int) {});
}
