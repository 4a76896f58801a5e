#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// A test signal source: the FM stereo composite (MPX) at 192 kHz, built to the
// broadcast standard from given left and right signals and RDS data:
//
//   x = gain ((L + R)/2 + (L - R)/2 sin 2t + Q cos 2t) + pilot sin t + rds d (sin | cos)(3t + a)
//
// with t the pilot's angle and a the RDS carrier's offset from the pilot's
// third harmonic (0 for a standard modulator). Q is an optional component in stereo quadrature;
// d is the RDS baseband (see rdsBaseband).
struct CompositeSettings {
    double sampleRate = 192000.0;
    double pilotFrequency = 19000.0;
    double pilotAmplitude = 0.09;
    double pilotStartPhase = 0.0;  // radians at sample 0
    double audioGain = 0.8;
    double rdsAmplitude = 0.03;
    bool rdsOnCosine = false;
    double rdsPhase = 0.0;  // radians, a above
};

class CompositeGenerator {
public:
    explicit CompositeGenerator(const CompositeSettings& settings);

    // Appends count composite samples. quadrature and rds may be null (0).
    void generate(const float* left, const float* right, const float* quadrature, const float* rds, float* composite,
                  std::size_t count);

    // The pilot's angle at an absolute sample index, in cycles within [0, 1).
    double pilotCycles(uint64_t sample) const;

private:
    CompositeSettings settings_;
    uint64_t sample_ = 0;
};

// The RDS baseband of a bit sequence at 1187.5 bit/s: differentially coded,
// biphase symbols, shaped so that the spectrum ends at 2375 Hz. A symbol on
// its own peaks at 1. The bits repeat to fill count samples.
std::vector<float> rdsBaseband(const std::vector<bool>& bits, double sampleRate, std::size_t count);

// count samples of amplitude sin(2 pi frequency n / rate + phase).
std::vector<float> tone(double frequency, double amplitude, double sampleRate, std::size_t count, double phase = 0.0);
