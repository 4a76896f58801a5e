// The baseline variant of the demodulator's hot loops.
#define DEMOD_KERNEL_TARGET
#define DEMOD_KERNEL_NAMESPACE demod_generic
#define DEMOD_KERNEL_NAME "generic"
#define DEMOD_KERNEL_ACCESSOR genericDemodKernels
#include "audio/demod/demod_kernels.inc"
