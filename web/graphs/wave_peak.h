#pragma once

class PWave;

// The peak of a scope's signal as the JSON channel reports it: the largest
// magnitude of the 1024 samples that end 256 before the newest published one,
// over full scale, and the same in decibels (-120 dB at most down).
struct WavePeak {
    float value = 0.0f;
    float decibels = -120.0f;
};

WavePeak readWavePeak(PWave& wave, int slot);
