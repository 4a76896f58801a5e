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
    const uint64_t d = a > b ? a - b : b - a;
    return std::min(d, length - d);
}

uint64_t commonOffset(const std::vector<MarkerLatency>& latencies)
{
    std::map<uint64_t, std::size_t> buckets;
    for (const MarkerLatency& l : latencies) ++buckets[(l.offset + kOffsetTolerance / 2) / kOffsetTolerance];
    const auto most = std::max_element(buckets.begin(), buckets.end(),
                                       [](const auto& a, const auto& b) { return a.second < b.second; });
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
    while (std::fscanf(file, "%lld %llu %u", &ns, &position, &frames) == 3) {
        for (uint64_t centre : centres)
            if ((centre + compositeLength - position) % compositeLength < frames) handovers.push_back({ns, centre});
    }
    std::fclose(file);
    return handovers.empty() ? "no marker was handed over in " + path : std::string();
}

LatencyReport matchMarkers(const DecodedTimeline& timeline, const std::vector<double>& centres,
                           const std::vector<MarkerHandover>& handovers, uint64_t compositeLength, double codingRate)
{
    const auto window = static_cast<int64_t>(1e9 * static_cast<double>(marker_schedule::kInterval) / 2.0
                                             / marker_schedule::kSampleRate);
    const double counterStep = marker_schedule::kSampleRate / codingRate;
    LatencyReport report;
    report.found = centres.size();
    std::vector<MarkerLatency> latencies;
    for (double centre : centres) {
        const auto index = static_cast<std::size_t>(std::floor(centre));
        const TimedBlock* block = timeline.blockAt(index);
        if (block == nullptr || !block->arrivalNs) {
            ++report.untimed;
            continue;
        }
        const int64_t arrival = *block->arrivalNs;
        const auto later = std::lower_bound(handovers.begin(), handovers.end(), arrival,
                                            [](const MarkerHandover& h, int64_t t) { return h.ns < t; });
        if (later == handovers.begin() || arrival - (later - 1)->ns > window) {
            ++report.unmatched;
            continue;
        }
        const MarkerHandover& handover = *(later - 1);
        const auto counter = static_cast<uint64_t>(
            std::llround(static_cast<double>(block->counter) + (centre - static_cast<double>(block->begin)) * counterStep));
        const uint64_t offset = (counter % compositeLength + compositeLength - handover.centre) % compositeLength;
        latencies.push_back({static_cast<double>(arrival - handover.ns) / 1e6, offset});
    }
    const uint64_t common = commonOffset(latencies);
    for (const MarkerLatency& l : latencies) {
        if (circularDistance(l.offset, common, compositeLength) <= kOffsetTolerance) report.ms.push_back(l.ms);
        else ++report.inconsistent;
    }
    return report;
}

double percentile(std::vector<double> values, double p)
{
    if (values.empty()) return 0.0;
    std::sort(values.begin(), values.end());
    const auto rank = static_cast<std::size_t>(std::ceil(p / 100.0 * static_cast<double>(values.size())));
    return values[std::clamp<std::size_t>(rank, 1, values.size()) - 1];
}

} // namespace latency_probe
