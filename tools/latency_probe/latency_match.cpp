/*
 * Pairs marker bursts found in the decoded stream with the moments their samples were handed over,
 * and derives a latency for each pair. readMarkerHandovers turns a log of handed-over chunks into
 * marker times, and matchMarkers looks for the latest one before each marker's arrival. A second
 * pass then compares the counter offsets of all timed markers and rejects those that stray from
 * the most frequent one. LatencyReport and percentile serve to summarise the outcome.
 */
#include "tools/latency_probe/latency_match.h"

#include "tools/latency_probe/marker_schedule.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>

namespace latency_probe {

namespace {

// Offsets within this many samples of the common one count as the same.
constexpr uint64_t kOffsetTolerance = 192;

uint64_t circularDistance(uint64_t a, uint64_t b, uint64_t length)
{
    // The shorter way round the loop: 10 and 990 in a length of 1000 are 20 apart, not 980.
    const uint64_t d = a > b ? a - b : b - a;
    return std::min(d, length - d);
}

uint64_t commonOffset(const std::vector<MarkerRecord>& markers)
{
    std::map<uint64_t, std::size_t> buckets;
    // Rounds to the nearest multiple of 192, so small jitter mostly falls into one bucket: an
    // offset of 300 counts for 384.
    for (const MarkerRecord& m : markers)
        if (m.status == MarkerStatus::Timed) ++buckets[(m.offset + kOffsetTolerance / 2) / kOffsetTolerance];
    const auto most = std::max_element(buckets.begin(), buckets.end(),
                                       [](const auto& a, const auto& b) { return a.second < b.second; });
    // On a tie the lowest offset wins, because max_element returns the first maximum and the map
    // is sorted. With no timed marker the result is 0.
    return most == buckets.end() ? 0 : most->first * kOffsetTolerance;
}

} // namespace

std::string readMarkerHandovers(const std::string& path, uint64_t compositeLength,
                                std::vector<MarkerHandover>& handovers)
{
    std::FILE* file = std::fopen(path.c_str(), "r");
    if (file == nullptr) return "cannot read " + path;
    const std::vector<uint64_t> centres = marker_schedule::centres(compositeLength);
    long long ns = 0;
    unsigned long long position = 0;
    unsigned frames = 0;
    // Reading stops at the first entry that does not parse as three numbers; what was read before
    // it is kept.
    while (std::fscanf(file, "%lld %llu %u", &ns, &position, &frames) == 3) {
        // Tests whether the chunk covers the centre, even across the loop's end: with length 1000,
        // position 990 and 20 frames, centre 5 is 15 frames in and counts. The marker gets the
        // time of the whole chunk.
        for (uint64_t centre : centres)
            if ((centre + compositeLength - position) % compositeLength < frames) handovers.push_back({ns, centre});
    }
    std::fclose(file);
    return handovers.empty() ? "no marker was handed over in " + path : std::string();
}

std::size_t LatencyReport::count(MarkerStatus status) const
{
    return static_cast<std::size_t>(
        std::count_if(markers.begin(), markers.end(), [&](const MarkerRecord& m) { return m.status == status; }));
}

std::vector<double> LatencyReport::ms() const
{
    std::vector<double> values;
    for (const MarkerRecord& m : markers)
        if (m.status == MarkerStatus::Timed) values.push_back(m.ms);
    return values;
}

LatencyReport matchMarkers(const DecodedTimeline& timeline, const std::vector<double>& centres,
                           const std::vector<MarkerHandover>& handovers, uint64_t compositeLength, double codingRate)
{
    // Half the marker interval in nanoseconds; an older handover is not accepted as the marker's
    // own.
    const auto window = static_cast<int64_t>(1e9 * static_cast<double>(marker_schedule::kInterval) / 2.0
                                             / marker_schedule::kSampleRate);
    const double counterStep = marker_schedule::kSampleRate / codingRate;
    LatencyReport report;
    for (double centre : centres) {
        // The record is added before any check, so the report has one entry per centre, in the
        // same order, including markers that could not be timed.
        MarkerRecord& m = report.markers.emplace_back();
        m.centre = centre;
        const TimedBlock* block = timeline.blockAt(static_cast<std::size_t>(std::floor(centre)));
        if (block == nullptr || !block->arrivalNs) {
            m.status = MarkerStatus::Untimed;
            continue;
        }
        m.arrivalNs = *block->arrivalNs;
        // Carries the block's counter forward to the burst centre, converting the distance from
        // coding-rate samples to counter steps.
        m.counter = static_cast<uint64_t>(
            std::llround(static_cast<double>(block->counter) + (centre - static_cast<double>(block->begin)) * counterStep));
        // The handovers must be sorted by time for this search. It finds the first one at or after
        // the arrival, so the entry before it is the latest that came strictly earlier.
        const auto later = std::lower_bound(handovers.begin(), handovers.end(), m.arrivalNs,
                                            [](const MarkerHandover& h, int64_t t) { return h.ns < t; });
        // The first test also protects the second, which would otherwise step in front of the
        // first handover.
        if (later == handovers.begin() || m.arrivalNs - (later - 1)->ns > window) {
            m.status = MarkerStatus::Unmatched;
            continue;
        }
        const MarkerHandover& handover = *(later - 1);
        m.handoverNs = handover.ns;
        m.ms = static_cast<double>(m.arrivalNs - handover.ns) / 1e6;
        // Adding the length before subtracting keeps the unsigned value from wrapping: counter
        // 2050 and centre 100 in a length of 1000 give 950.
        m.offset = (m.counter % compositeLength + compositeLength - handover.centre) % compositeLength;
    }
    // This has to wait until all markers are matched, since the common offset is a vote among
    // them.
    const uint64_t common = commonOffset(report.markers);
    for (MarkerRecord& m : report.markers)
        if (m.status == MarkerStatus::Timed && circularDistance(m.offset, common, compositeLength) > kOffsetTolerance)
            m.status = MarkerStatus::Inconsistent;
    return report;
}

double percentile(std::vector<double> values, double p)
{
    if (values.empty()) return 0.0;
    std::sort(values.begin(), values.end());
    // Nearest-rank method: for 10 values the 95th percentile has rank 10, the largest. The clamp
    // below lifts rank 0, which p = 0 produces, to the smallest value.
    const auto rank = static_cast<std::size_t>(std::ceil(p / 100.0 * static_cast<double>(values.size())));
    return values[std::clamp<std::size_t>(rank, 1, values.size()) - 1];
}

} // namespace latency_probe
