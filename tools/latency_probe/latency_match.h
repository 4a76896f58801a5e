#pragma once

#include "tools/latency_probe/decoded_timeline.h"

#include <cstdint>
#include <string>
#include <vector>

namespace latency_probe {

// One marker centre leaving the player: when its period was handed to JACK.
struct MarkerHandover {
    int64_t ns = 0;
    uint64_t centre = 0; // composite position
};

// Reads the virtual card's hand-over log and keeps the periods that hold a
// marker centre of a composite of the given length (the player loops it).
// Empty text on success, else what went wrong.
std::string readMarkerHandovers(const std::string& path, uint64_t compositeLength,
                                std::vector<MarkerHandover>& handovers);

enum class MarkerStatus {
    Timed,
    Untimed,      // in a rebuilt block or a gap
    Unmatched,    // no hand-over of a marker in the half interval before arrival
    Inconsistent, // paired with a hand-over of another place in the composite
};

// One burst found in the decoded audio and what became of it.
struct MarkerRecord {
    double centre = 0.0;    // index in the decoded channel
    uint64_t counter = 0;   // the centre's stream sample counter, unwrapped
    int64_t arrivalNs = 0;  // arrival of its block
    int64_t handoverNs = 0; // hand-over of the paired period
    double ms = 0.0;
    // Stream sample counter minus composite position of the centre, modulo the
    // composite's length: the same for every marker while no sample is lost,
    // so a marker paired with the wrong hand-over stands out.
    uint64_t offset = 0;
    MarkerStatus status = MarkerStatus::Timed;
};

struct LatencyReport {
    std::vector<MarkerRecord> markers;

    std::size_t count(MarkerStatus status) const;
    // Latencies of the timed markers.
    std::vector<double> ms() const;
};

// Pairs each burst found in the timeline with the latest marker hand-over
// before its block arrived.
LatencyReport matchMarkers(const DecodedTimeline& timeline, const std::vector<double>& centres,
                           const std::vector<MarkerHandover>& handovers, uint64_t compositeLength, double codingRate);

// The nearest-rank percentile (0 < p <= 100) of values; 0 when empty.
double percentile(std::vector<double> values, double p);

} // namespace latency_probe
