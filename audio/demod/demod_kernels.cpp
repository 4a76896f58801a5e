#include "audio/demod/demod_kernels.h"

#include "platform/cpu_features.h"

const DemodKernels& selectedDemodKernels()
{
    static const DemodKernels& selected = platform::cpuUseAvx2() ? avx2DemodKernels() : genericDemodKernels();
    return selected;
}
