// tarvo_latency_probe: measures the time from a sample entering the virtual
// sound card to the packet that carries it arriving on loopback.
//
//   tarvo_latency_probe stereo --out FILE --seconds S
//       writes the probe's stereo input (interleaved 32-bit floats, 192 kHz)
//       for tarvo_composite_generator --stereo-input: a marker burst in the
//       left channel every half second, a steady tone in the right, at least
//       S seconds long and rounded up to whole loops of the RDS cycle.
//   tarvo_latency_probe measure --port N --composite FILE --handovers FILE
//       [--key <32 hex digits>] [--seconds S] [--details FILE]
//       receives the stream for S seconds (default 60), decodes it, finds
//       the bursts and pairs each with the hand-over time of its period in
//       the virtual card's --handover-log; prints the median and the 99th
//       percentile. The composite is the file the card plays. --details
//       writes one line per burst found: where, when and what became of it.

#include "tools/composite_generator/wav_file.h"
#include "tools/latency_probe/burst_finder.h"
#include "tools/latency_probe/decoded_timeline.h"
#include "tools/latency_probe/latency_match.h"
#include "tools/latency_probe/marker_schedule.h"
#include "tools/test_receiver/packet_unprotect.h"
#include "tools/test_receiver/udp_receiver.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>

namespace {

constexpr uint32_t kCodingRate = 38400;
// The card drains its hand-over records every 200 ms.
constexpr auto kHandoverDrain = std::chrono::milliseconds(600);

struct Options {
    std::string mode;
    std::string out;
    double seconds = 60.0;
    int port = -1;
    std::string composite;
    std::string handovers;
    std::string details;
    std::optional<test_receiver::StreamKey> key;
};

int usage()
{
    std::fprintf(stderr, "usage: tarvo_latency_probe stereo --out FILE --seconds S\n"
                         "       tarvo_latency_probe measure --port N --composite FILE --handovers FILE\n"
                         "                           [--key <32 hex digits>] [--seconds S] [--details FILE]\n");
    return 2;
}

bool parse(int argc, char** argv, Options& o)
{
    if (argc < 2) return false;
    o.mode = argv[1];
    for (int i = 2; i + 1 < argc; i += 2) {
        const std::string name = argv[i];
        const char* value = argv[i + 1];
        if (name == "--out") o.out = value;
        else if (name == "--seconds") o.seconds = std::atof(value);
        else if (name == "--port") o.port = std::atoi(value);
        else if (name == "--composite") o.composite = value;
        else if (name == "--handovers") o.handovers = value;
        else if (name == "--details") o.details = value;
        else if (name == "--key") {
            o.key = test_receiver::parseKey(value);
            if (!o.key) return false;
        } else return false;
    }
    if (argc % 2 != 0) return false;
    if (o.mode == "stereo") return !o.out.empty() && o.seconds > 0.0;
    return o.mode == "measure" && o.port > 0 && o.port < 65536 && !o.composite.empty() && !o.handovers.empty();
}

int writeStereo(const Options& o)
{
    const std::vector<float> stereo = marker_schedule::stereoSignal(marker_schedule::loopLength(o.seconds));
    std::FILE* file = std::fopen(o.out.c_str(), "wb");
    const bool ok = file != nullptr && std::fwrite(stereo.data(), sizeof(float), stereo.size(), file) == stereo.size();
    if (file != nullptr && std::fclose(file) != 0) return 1;
    if (!ok) std::fprintf(stderr, "cannot write %s\n", o.out.c_str());
    return ok ? 0 : 1;
}

const char* statusName(latency_probe::MarkerStatus status)
{
    switch (status) {
    case latency_probe::MarkerStatus::Timed: return "timed";
    case latency_probe::MarkerStatus::Untimed: return "untimed";
    case latency_probe::MarkerStatus::Unmatched: return "unmatched";
    case latency_probe::MarkerStatus::Inconsistent: return "inconsistent";
    }
    return "?";
}

bool writeDetails(const std::string& path, const latency_probe::LatencyReport& report)
{
    std::FILE* file = std::fopen(path.c_str(), "w");
    if (file == nullptr) return false;
    std::fprintf(file, "centre counter arrival_ns handover_ns latency_ms offset status\n");
    for (const latency_probe::MarkerRecord& m : report.markers)
        std::fprintf(file, "%.2f %llu %lld %lld %.3f %llu %s\n", m.centre, static_cast<unsigned long long>(m.counter),
                     static_cast<long long>(m.arrivalNs), static_cast<long long>(m.handoverNs), m.ms,
                     static_cast<unsigned long long>(m.offset), statusName(m.status));
    return std::fclose(file) == 0;
}

int measure(const Options& o)
{
    uint32_t rate = 0;
    std::vector<float> composite;
    std::string error = readFloatWav(o.composite, rate, composite);
    if (!error.empty()) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    test_receiver::UdpReceiver receiver("0.0.0.0", static_cast<uint16_t>(o.port));
    if (!receiver.ok()) {
        std::fprintf(stderr, "cannot listen on port %d\n", o.port);
        return 1;
    }
    std::this_thread::sleep_for(std::chrono::duration<double>(o.seconds));
    const auto datagrams = receiver.datagrams();
    std::this_thread::sleep_for(kHandoverDrain);

    std::vector<latency_probe::MarkerHandover> handovers;
    error = latency_probe::readMarkerHandovers(o.handovers, composite.size(), handovers);
    if (!error.empty()) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    const latency_probe::DecodedTimeline timeline = latency_probe::decodeTimeline(datagrams, o.key, kCodingRate);
    const std::vector<double> centres = latency_probe::findBurstCentres(timeline.left, kCodingRate);
    const latency_probe::LatencyReport report =
        latency_probe::matchMarkers(timeline, centres, handovers, composite.size(), kCodingRate);
    using latency_probe::MarkerStatus;
    if (!o.details.empty() && !writeDetails(o.details, report)) std::fprintf(stderr, "cannot write %s\n", o.details.c_str());
    const std::vector<double> ms = report.ms();
    std::printf("datagrams=%zu blocks=%zu rebuilt=%zu undecoded=%zu markers=%zu untimed=%zu unmatched=%zu "
                "inconsistent=%zu timed=%zu\n",
                datagrams.size(), timeline.blocks.size(), timeline.rebuilt, timeline.undecoded, report.markers.size(),
                report.count(MarkerStatus::Untimed), report.count(MarkerStatus::Unmatched),
                report.count(MarkerStatus::Inconsistent), ms.size());
    if (ms.empty()) {
        std::fprintf(stderr, "no marker could be timed\n");
        return 1;
    }
    std::printf("latency_ms min=%.2f median=%.2f p99=%.2f max=%.2f\n", latency_probe::percentile(ms, 0.0),
                latency_probe::percentile(ms, 50.0), latency_probe::percentile(ms, 99.0),
                latency_probe::percentile(ms, 100.0));
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    Options options;
    if (!parse(argc, argv, options)) return usage();
    return options.mode == "stereo" ? writeStereo(options) : measure(options);
}
