#pragma once

// One 192 kHz input sample after demodulation, as the codec takes it: the
// demodulator's five outputs beside the composite sample they came from.
struct SourceFrame {
    float left = 0.0f;
    float right = 0.0f;
    float quadrature = 0.0f;
    float pilotPhase = 0.0f;  // fraction of a pilot cycle, 0 <= value < 1
    float rdsBaseband = 0.0f;
    float composite = 1.0f;   // after tilt correction and input gain
};

static_assert(sizeof(SourceFrame) == 24, "a record is six packed floats");
