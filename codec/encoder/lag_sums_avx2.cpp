// The AVX2 variant of the double-precision lag sums: the same source, compiled
// for 256-bit vectors.
#define LAG_SUMS_TARGET __attribute__((target("avx2")))
#define LAG_SUMS_VARIANT kAvx2LagSums
#include "codec/encoder/lag_sums.inc"
