#pragma once

#include <cstdint>
#include <span>

// Test-only observer of what an encoder reconstructed: a decoder fed with the
// same stream must arrive at exactly these values. Called on the block thread
// at the end of every coded block; an encoder without a tap stores nothing.
class ReconstructionTap {
public:
    virtual ~ReconstructionTap() = default;
    // The block's reconstructed left, right and quadrature samples (widened to
    // double where the encoder computes in single precision) and the energy
    // that the block reports to the rate control.
    virtual void onBlockReconstructed(std::span<const double> left, std::span<const double> right,
                                      std::span<const double> quadrature, float energy) = 0;
};
