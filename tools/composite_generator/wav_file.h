#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Writes a mono WAV file of 32-bit float samples (WAVE_FORMAT_IEEE_FLOAT).
// Returns false when the file cannot be written.
bool writeFloatWav(const std::string& path, uint32_t sampleRate, const std::vector<float>& samples);

// Reads a mono WAV file of 32-bit float samples. Returns an empty text on
// success, else what is wrong with the file.
std::string readFloatWav(const std::string& path, uint32_t& sampleRate, std::vector<float>& samples);
