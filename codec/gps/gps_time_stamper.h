#pragma once

#include "audio/exponential_averager.h"
#include "codec/gps/gps_time_source.h"
#include "config/gps_stamp_status.h"
#include "logging/repeat_limiter.h"

#include <cstdint>
#include <memory>

class TarvocomInstanceConfig;

// The stamp a block carries: the second of the day that begins inside the
// block and the position of that instant, in input frames from the block's
// first frame. `send` is true only once the software pulse has settled.
struct GpsBlockStamp {
    bool send = false;
    bool pulse = false;   // a pulse fell in the block: offset and code are written
    float offset = -1.0f; // normally 0 to the block's frames; outside while settling
    uint32_t code = 0;
};

// Places GPS second boundaries in the input sample stream: a software pulse
// counts input frames from one second to the next, its length following the
// measured input rate and the receiver's second, its phase pulled onto the
// arrival of the NMEA sentences less the configured reception delay. Owns the
// NMEA reader. Block thread only; the reader thread writes only the reader.
class GpsTimeStamper {
public:
    static constexpr int kBankSize = 8;

    explicit GpsTimeStamper(TarvocomInstanceConfig* config);
    GpsTimeStamper(TarvocomInstanceConfig* config, std::unique_ptr<GpsTimeSource> source);
    ~GpsTimeStamper();

    // Follow the GPS time-encoding switch: start resets and launches the
    // reader (once), stop ends it.
    void start();
    void stop();
    bool started() const { return started_; }
    void reset();

    // Decides whether a pulse falls in the block of `frames` input frames and
    // publishes the status. nowNs is the monotonic time, taken once per block.
    GpsBlockStamp stampBlock(uint32_t frames, double measuredRate);
    GpsBlockStamp stampBlockAt(int64_t nowNs, uint32_t frames, double measuredRate);

    // One measured pulse offset in seconds into the averager bank; beyond
    // ±10 s it is logged and dropped.
    void addPulseOffset(double offset);
    // During settling, pulls the pulse interval towards one receiver second
    // plus the offset.
    void smoothOffset(double measuredRate, double secondLength, double offset);
    // The mean of the bank's eight means.
    double combinedPulseOffset() const;

    const GpsStampStatus& status() const { return status_; }
    double pulseInterval() const { return pulseInterval_; }
    int32_t smoothCount() const { return smoothCount_; }
    const ExponentialAverager& averager(int k) const { return offsetAverages_[k]; }

private:
    struct SentStamp {
        uint32_t code = 0;
        double sentAt = 0.0; // monotonic seconds
        bool valid = false;
    };

    enum class PulseMatch { Acquire, Match, Drop };

    PulseMatch classify(uint32_t code);
    void acquire(int64_t nowNs);
    void settleSentStamps(double measuredRate, double secondLength, int64_t delayMs);
    void stampCurrent(int64_t nowNs, double measuredRate, double secondLength, int64_t delayMs);
    void measure(double measuredRate, double secondLength, double offset);
    void clearBank(int32_t skip);
    void publish();
    int64_t receptionDelayMs() const;

    TarvocomInstanceConfig* config_;
    // Pulses come every second, and so can each of these faults.
    RepeatLimiter offsetReports_{RepeatLimiter::kMinuteNs};
    RepeatLimiter farReports_{RepeatLimiter::kMinuteNs};
    RepeatLimiter syncReports_{RepeatLimiter::kMinuteNs};
    std::unique_ptr<GpsTimeSource> reader_;
    bool firstPulsePending_ = true;
    double pulseInterval_ = 0.0;
    double framesSincePulse_ = 0.0;
    uint32_t expectedCode_ = 0;
    uint32_t lastSeenCode_ = 0;
    ExponentialAverager offsetAverages_[kBankSize];
    SentStamp sentStamps_[4];
    int32_t sentIndex_ = 0;
    bool started_ = false;
    int32_t smoothCount_ = 0;
    double smoothWeight_ = 1.0;
    uint32_t farCode_ = 0xFFFFFFFFu;
    GpsStampStatus status_;
    double pilotCycleSeconds_ = 1.0 / 19000.0;
};
