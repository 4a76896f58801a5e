#pragma once

#include <cstdint>
#include <vector>

// The latency markers of the probe composite: every half second a 20 ms burst
// of a 3 kHz tone under a Hann envelope in the left channel, which is silent
// otherwise; the right channel carries a steady tone so that both channels are
// coded. A burst is located by its centre, which band limiting and coding
// leave in place (the envelope is symmetric), to a fraction of a sample.
namespace marker_schedule {

inline constexpr double kSampleRate = 192000.0;
inline constexpr uint64_t kInterval = 96000;   // one marker each half second
inline constexpr uint64_t kLead = 24000;       // burst start within its interval
inline constexpr uint64_t kBurstLength = 3840; // 20 ms
inline constexpr double kBurstHz = 3000.0;
inline constexpr double kBurstAmplitude = 0.5;
inline constexpr double kRightHz = 440.0; // rounded to whole cycles per loop
inline constexpr double kRightAmplitude = 0.3;

// Composite positions of the burst centres of a composite of length samples
// (only bursts that fit whole).
std::vector<uint64_t> centres(uint64_t length);

// The length of the probe composite for at least the given seconds: whole
// loops of the test station's RDS cycle, so that the composite generator adds
// nothing and the card can loop the file without a seam.
uint64_t loopLength(double seconds);

// The stereo input of the probe composite, length samples long, as
// interleaved left/right samples at 192 kHz. The right tone runs whole cycles
// over the length, so looping adds no click that could pass for a marker.
std::vector<float> stereoSignal(uint64_t length);

} // namespace marker_schedule
