#include "codec/encoder/lag_sums.h"

#include "platform/cpu_features.h"

LagSums128 selectedLagSums128()
{
    return platform::cpuUseAvx2() ? avx2LagSums128 : genericLagSums128;
}
