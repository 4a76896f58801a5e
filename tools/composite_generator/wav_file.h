#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Writes a mono WAV file of 32-bit float samples (WAVE_FORMAT_IEEE_FLOAT).
// Returns false when the file cannot be written.
bool writeFloatWav(const std::string& path, uint32_t sampleRate, const std::vector<float>& samples);
