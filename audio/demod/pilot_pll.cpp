#include "audio/demod/pilot_pll.h"

#include "audio/demod/demod_kernels.h"

void PilotPll::track(float* samples, float* carrierPhase, uint32_t count)
{
    selectedDemodKernels().trackPilot(*this, samples, carrierPhase, count);
}
