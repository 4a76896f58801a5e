#pragma once

// Where the RDS subcarrier lies against the third harmonic of the pilot. A
// modulator may put it in phase or in quadrature with that harmonic or, with
// its own delays, anywhere between: the demodulator's two products (with
// sin 3t and cos 3t) then hold its in-phase and quadrature parts. The RDS
// baseband is their combination along the principal axis of their joint
// energy, smoothed over a few frames. The axis is kept on the side of the
// previous frame's, so the baseband never changes sign from frame to frame,
// and starts with its larger weight positive, so that RDS on either product
// comes out as that product.
struct RdsAxis {
    // One frame's energies: sine·sine, cosine·cosine, sine·cosine.
    void follow(const float* energies);

    float sineWeight = 1.0f;    // of the product with sin 3t
    float cosineWeight = 0.0f;  // of the product with cos 3t
    float smoothed[3] = {};
    bool oriented = false;
};
