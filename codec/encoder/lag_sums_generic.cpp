// The baseline variant of the double-precision lag sums.
#define LAG_SUMS_TARGET
#define LAG_SUMS_VARIANT kGenericLagSums
#include "codec/encoder/lag_sums.inc"
