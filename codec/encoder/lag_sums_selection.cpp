/*
 * Chooses between the AVX2 and generic lag sums at run time.
 */
#include "codec/encoder/lag_sums.h"

#include "platform/cpu_features.h"

const LagSumsVariant& selectedLagSums()
{
    return platform::cpuUseAvx2() ? kAvx2LagSums : kGenericLagSums;
}
