#pragma once

// Which product of the RDS subcarrier, with sin 3t or with cos 3t, carries
// more of the RDS: receivers read the choice to put the RDS back on that
// phase. A carrier near 45° gives both products the same energy, and in noise
// a choice made frame by frame would change at random every other frame; so
// the energies are smoothed over about a third of a second and the choice
// changes only when the other product holds clearly more (by a quarter). Noise
// adds the same energy to both products, so a real change of the carrier's
// phase is still followed while the RDS in the changed product is no more
// than four times weaker than the noise there.
struct RdsCarrierChoice {
    // One frame's energies of the sine and the cosine product (from the
    // first two of sums).
    void follow(const float* sums);

    bool onCosine = false;
    float smoothed[2] = {};
};
