#pragma once

#include <cstdint>

struct BandMask;
struct PilotPll;

// The hot loops of the demodulator's frame step. They exist twice, compiled
// from one source: once for AVX2 and once for the baseline instruction set.
// Both perform the same single-precision operations in the same order, so they
// give the same bits; the variant is chosen once, from the processor.
struct DemodKernels {
    const char* name;
    // Multiplies samples 0..1023 and 3072..4095 of a frame by the window.
    void (*multiplyEdges)(float* frame, const float* window);
    void (*applyBandMask)(const BandMask& mask, float* spectrum);
    void (*trackPilot)(PilotPll& pll, float* samples, float* carrierPhase, uint32_t count);
    // Carries the pilot phase of samples 0..3071 on over 3072..4095 and mixes
    // the windowed frame down with the 38 kHz and 57 kHz carriers of that
    // phase: into difference and quadrature, and the two RDS products into
    // rdsSine and rdsCosine.
    void (*mixSubcarriers)(float* phase, float phaseStep, const float* frame, float* difference, float* quadrature,
                           float* rdsSine, float* rdsCosine);
    // The energies of the two band-limited RDS products and their cross
    // energy over a whole frame, from their spectra (floats 0..4095; the
    // Nyquist bin is cleared): sums[0] sine·sine, sums[1] cosine·cosine,
    // sums[2] sine·cosine. Eight running sums, of every eighth float, added
    // in a fixed order, so the vector width cannot change them.
    void (*rdsEnergies)(const float* sine, const float* cosine, float* sums);
    // sine = c·sine + s·cosine over floats 0..4095 of the two spectra: the
    // RDS along its axis.
    void (*rotateRds)(float* sine, const float* cosine, float c, float s);
    void (*stereoMatrix)(const float* mono, const float* difference, float* left, float* right);
};

const DemodKernels& genericDemodKernels();
const DemodKernels& avx2DemodKernels();

// The variant for this processor.
const DemodKernels& selectedDemodKernels();
