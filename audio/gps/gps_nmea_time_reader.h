#pragma once

#include "audio/exponential_averager.h"
#include "audio/gps/nmea_parser.h"
#include "logging/repeat_limiter.h"
#include "platform/non_copyable.h"
#include "platform/semaphore.h"
#include "platform/serial_port.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

class TarvocomInstanceConfig;

// One second of the day with the smoothed start of the burst that carried it.
struct NmeaStamp {
    bool valid = false;
    int32_t code = 0;
    double time = 0.0; // seconds of the monotonic clock
};

// Reads the UTC second of the day from a GPS receiver's NMEA sentences on its
// own thread, smooths the arrival times of the bursts into a burst period and
// a burst time on the monotonic clock, and keeps the last four (second, burst
// time) pairs for the block thread. The device is the configured numbered
// serial port or a named terminal; it is reopened when the setting changes,
// after an end of file and after a read error.
//
// The block thread talks to the reader only through atomics, a request flag
// and the mutex-guarded stamp ring; the averagers belong to the reader thread.
class GpsNmeaTimeReader : NonCopyable {
public:
    static constexpr int kReadTimeoutMs = 250;

    explicit GpsNmeaTimeReader(TarvocomInstanceConfig* config);
    virtual ~GpsNmeaTimeReader();

    // Block thread. start launches the reader thread (it resets the averages
    // first); stop ends it, closes the device, and returns within about one
    // read time-out.
    void start();
    void stop();
    bool running() const { return running_.load(); }

    // Block thread: the timing estimates start over before the next sentence.
    void resetAverages();
    // Takes the stamp of one second out of the ring.
    bool takeStamp(int32_t code, NmeaStamp& out);
    int32_t latestCode() const { return latestReceived_.load(); }
    // Length of one receiver second on the monotonic clock; 0 until measured.
    double period() const { return period_.load(); }
    int64_t latestBurstNs() const { return latestBurstNs_.load(); }
    // A sentence's second did not follow the previous one; cleared by taking it.
    bool takeTimestampJump() { return timestampJump_.exchange(false); }

private:
    void readerThread();
    bool openDevice();
    bool settingsChanged() const;
    void evaluate(NmeaParser::Outcome outcome, const NmeaParser::Sentence& sentence);
    void checkTimeStep(int64_t burstStartNs);
    void applyResetAverages();
    void writeStamp(int32_t code);

    TarvocomInstanceConfig* const config_;
    std::atomic<bool> running_{false};
    std::thread thread_;
    Semaphore retryWait_;
    platform::SerialPort port_;

    // Reader thread only.
    int32_t openedDevice_ = -1;
    std::string openedName_;
    NmeaParser parser_;
    ExponentialAverager intervalAverager_ = ExponentialAverager::withGain(0.001, false);
    ExponentialAverager periodAverager_ = ExponentialAverager::withGain(0.0001, false);
    ExponentialAverager phaseErrorAverager_ = ExponentialAverager::withGain(0.001, false);
    bool resync_ = true;
    int64_t prevBurstStartNs_ = 0;
    double burstTime_ = 0.0;
    double referenceTime_ = 0.0;
    int32_t prevCode_ = -1; // -1: none
    int stampWriteIndex_ = 0;
    RepeatLimiter timeReports_{RepeatLimiter::kMinuteNs};
    RepeatLimiter checksumReports_{RepeatLimiter::kMinuteNs};
    RepeatLimiter jumpReports_{RepeatLimiter::kMinuteNs};
    RepeatLimiter readReports_{RepeatLimiter::kMinuteNs};

    // Shared with the block thread.
    std::atomic<bool> resetRequested_{false};
    std::atomic<double> period_{0.0};
    std::atomic<int64_t> latestBurstNs_{0};
    std::atomic<int32_t> latestReceived_{0};
    std::atomic<bool> timestampJump_{false};
    std::mutex stampMutex_;
    NmeaStamp stamps_[4];
    int stampReadIndex_ = 0;
};
