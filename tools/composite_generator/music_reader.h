#pragma once

#include <cstddef>
#include <string>
#include <vector>

// A stretch of a music file, decoded by sox into stereo at the composite's
// rate, limited to the 15 kHz of FM audio (so nothing reaches the pilot, the
// stereo subcarrier's upper edge or RDS) unless a wider band is asked for,
// normalised to -3 dBFS and faded in
// and out so that a looped composite does not click.
struct MusicSlice {
    std::string path;
    double startSeconds = 0.0;
    // Up to 19 kHz the stereo subcarrier's upper sideband reaches the RDS at 57 kHz.
    double bandwidthHz = 15000.0;
};

// Fills left and right with exactly frames samples (zeros past the end of
// the file). Returns an empty text on success, else the reason.
std::string readMusic(const MusicSlice& slice, double sampleRate, std::size_t frames, std::vector<float>& left,
                      std::vector<float>& right);
