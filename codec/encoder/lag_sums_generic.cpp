// The baseline variant of the double-precision lag sums.
#define LAG_SUMS_TARGET
#define LAG_SUMS_NAME genericLagSums128
#include "codec/encoder/lag_sums.inc"
