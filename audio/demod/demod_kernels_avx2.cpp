// The AVX2 variant of the demodulator's hot loops: the same source, compiled
// for 256-bit vectors.
#define DEMOD_KERNEL_TARGET __attribute__((target("avx2")))
#define DEMOD_KERNEL_NAMESPACE demod_avx2
#define DEMOD_KERNEL_NAME "avx2"
#define DEMOD_KERNEL_ACCESSOR avx2DemodKernels
#include "audio/demod/demod_kernels.inc"
