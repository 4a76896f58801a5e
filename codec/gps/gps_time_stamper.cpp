/*
 * Predicts in which block of frames the next GPS second falls and which second of the day it is.
 * stampBlockAt() counts frames since the last pulse against pulseInterval_; when a pulse is due,
 * classify() compares the latest NMEA code with the expected one and decides whether to go on,
 * acquire or drop. The gap between pulse and NMEA arrival is measured at once by stampCurrent()
 * or, when the sentence comes later, by settleSentStamps(), and steers the following intervals.
 * Blocks have to be passed in order, as the frame count is the clock between pulses.
 */
#include "codec/gps/gps_time_stamper.h"

#include "config/instance_config.h"
#include "platform/clock.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr uint32_t kDay = 86400;
constexpr int32_t kResetSkip = 6;
constexpr int32_t kAcquireSkip = 5;
constexpr double kLargestOffset = 10.0;
constexpr uint32_t kFarSeconds = 60;
constexpr int32_t kBlendFirst = 7;  // smoothOffset blends from its 8th call
constexpr int32_t kBlendLast = 30;  // through its 31st
constexpr int32_t kSettled = 32;

// The pulse-offset bank: from slow to fast, each gain double the previous.
constexpr double kBankGain[GpsTimeStamper::kBankSize] = {0.001, 0.002, 0.004, 0.008, 0.016, 0.032, 0.064, 0.128};
constexpr double kBankDecay[GpsTimeStamper::kBankSize] = {0.999, 0.998, 0.996, 0.992, 0.984, 0.968, 0.936, 0.872};

// The shorter way round the day, so 86399 and 0 are 1 apart. Adding kDay before subtracting keeps
// the unsigned difference from wrapping.
uint32_t codeDistance(uint32_t a, uint32_t b)
{
    const uint32_t forward = (a + kDay - b % kDay) % kDay;
    const uint32_t backward = (b + kDay - a % kDay) % kDay;
    return std::min(forward, backward);
}

} // namespace

GpsTimeStamper::GpsTimeStamper(TarvocomInstanceConfig* config)
    : GpsTimeStamper(config, std::make_unique<NmeaReaderTimeSource>(config))
{
}

GpsTimeStamper::GpsTimeStamper(TarvocomInstanceConfig* config, std::unique_ptr<GpsTimeSource> source)
    : config_(config), reader_(std::move(source))
{
    for (int k = 0; k < kBankSize; ++k) {
        offsetAverages_[k].gain = kBankGain[k];
        offsetAverages_[k].decay = kBankDecay[k];
    }
    reset();
}

GpsTimeStamper::~GpsTimeStamper() { stop(); }

void GpsTimeStamper::start()
{
    if (started_) return;
    reset();
    started_ = true;
    reader_->start();
}

// Also runs from the destructor, whether or not start() was called, so a time source has to accept
// stop() in either state.
void GpsTimeStamper::stop()
{
    reader_->stop();
    started_ = false;
}

void GpsTimeStamper::clearBank(int32_t skip)
{
    for (ExponentialAverager& a : offsetAverages_) a.empty(skip);
}

void GpsTimeStamper::reset()
{
    firstPulsePending_ = true;
    pulseInterval_ = 0.0;
    framesSincePulse_ = 0.0;
    // 0 stands for no code acquired yet; classify() tests for it.
    expectedCode_ = 0;
    lastSeenCode_ = 0;
    sentIndex_ = 0;
    smoothCount_ = 0;
    smoothWeight_ = 1.0;
    farCode_ = 0xFFFFFFFFu;
    clearBank(kResetSkip);
    for (SentStamp& s : sentStamps_) s.valid = false;
    reader_->resetAverages();
}

void GpsTimeStamper::addPulseOffset(double offset)
{
    if (offset > kLargestOffset || offset < -kLargestOffset) {
        logLimited(offsetReports_, config_->getLogger(), TarvoLogger::LogLevel::Warning,
                   "Large pulse offset: {}, ignoring pulse", offset);
        return;
    }
    for (ExponentialAverager& a : offsetAverages_) a.add(offset);
}

// Counts every call, as stampBlockAt() reads its phase from smoothCount_. The blend works in
// frames: a rate of 48000, a second of 1.0 and an offset of 0.002 pull the interval towards 48096.
// The first blend weighs old and new equally; after each one the weight of the new value shrinks
// by a tenth.
void GpsTimeStamper::smoothOffset(double measuredRate, double secondLength, double offset)
{
    const int32_t n = smoothCount_++;
    if (n < kBlendFirst || n > kBlendLast) return;
    const double w = smoothWeight_;
    pulseInterval_ = (pulseInterval_ + w * measuredRate * (secondLength + offset)) / (1.0 + w);
    smoothWeight_ = w * 0.9;
}

// The eight means are added from the slowest averager to the fastest.
double GpsTimeStamper::combinedPulseOffset() const
{
    double sum = 0.0;
    for (const ExponentialAverager& a : offsetAverages_) sum += a.value();
    return sum * 0.125;
}

int64_t GpsTimeStamper::receptionDelayMs() const
{
    return int64_t(config_->stream.gpsDelay.load() * 1000.0f);
}

void GpsTimeStamper::publish()
{
    status_.latestCode = uint32_t(reader_->latestCode());
    if (const std::shared_ptr<TarvocomStatus> sink = config_->getStatus()) sink->setGpsStamp(status_);
}

GpsTimeStamper::PulseMatch GpsTimeStamper::classify(uint32_t code)
{
    const uint32_t d = codeDistance(code, expectedCode_);
    if (d > kFarSeconds) {
        if (expectedCode_ == 0) return code != lastSeenCode_ ? PulseMatch::Acquire : PulseMatch::Match;
        if (code == farCode_) return PulseMatch::Drop;
        logLimited(farReports_, config_->getLogger(), TarvoLogger::LogLevel::Error,
                   "GPS pulse: expected {}, received {}, offset more than 60 seconds - switching off until good "
                   "pulses arrive again",
                   expectedCode_, code);
        reset();
        farCode_ = code;
        return PulseMatch::Drop;
    }
    // A repeated code means no newer second has been read, and the stamper runs on by its own
    // count: with the code stuck at 1000 it matches up to an expected 1060, and at 1061 the far
    // check above ends it.
    if (d <= 1 || code == lastSeenCode_) return PulseMatch::Match;
    if (expectedCode_ == 0) return PulseMatch::Acquire;
    logLimited(syncReports_, config_->getLogger(), TarvoLogger::LogLevel::Error,
               "GPS pulses out of sync, expected {}, received {}", expectedCode_, code);
    reset();
    return PulseMatch::Drop;
}

void GpsTimeStamper::acquire(int64_t nowNs)
{
    status_.state = 0;
    status_.locked = true;
    const uint32_t c = uint32_t(reader_->latestCode());
    const bool sentenceOld = double(nowNs - reader_->lastArrivalNs()) / 1e9 > 0.5;
    // A sentence older than half a second belongs to the previous second: code 43200 that arrived
    // 0.9 s ago makes this pulse 43201, one from 0.1 s ago makes it 43200.
    expectedCode_ = sentenceOld ? (c + 1) % kDay : c;
    for (SentStamp& s : sentStamps_) s.valid = false;
    clearBank(kAcquireSkip);
}

void GpsTimeStamper::measure(double measuredRate, double secondLength, double offset)
{
    addPulseOffset(offset);
    smoothOffset(measuredRate, secondLength, offset);
}

// Stamps that went out before their NMEA sentence arrived are measured now.
void GpsTimeStamper::settleSentStamps(double measuredRate, double secondLength, int64_t delayMs)
{
    for (int i = 0; i < 4; ++i) {
        SentStamp& sent = sentStamps_[(sentIndex_ + 1 + i) % 4];
        NmeaStamp nmea;
        if (!sent.valid || !reader_->takeStamp(int32_t(sent.code), nmea)) continue;
        // Positive when the pulse went out too early: sent at 100.00 s, sentence at 100.13 s and a
        // delay of 100 ms give 0.03 s.
        const double x = ((nmea.time - sent.sentAt) * 1000.0 - double(delayMs)) / 1000.0;
        measure(measuredRate, secondLength, x);
        config_->getLogger().log(1, TarvoLogger::LogLevel::Debug, "Already sent but seen now {} {}", x, sent.code);
        sent.valid = false;
    }
}

void GpsTimeStamper::stampCurrent(int64_t nowNs, double measuredRate, double secondLength, int64_t delayMs)
{
    NmeaStamp nmea;
    if (reader_->takeStamp(int32_t(expectedCode_), nmea)) {
        const double x = ((1000.0 * nmea.time - double(delayMs)) * 1e6 - double(nowNs)) / 1e9;
        measure(measuredRate, secondLength, x);
        config_->getLogger().log(1, TarvoLogger::LogLevel::Debug,
                                 "Sending out stamp that's already received through NMEA {} {}", x, expectedCode_);
        return;
    }
    // Only the last four unanswered stamps are kept; a fifth takes the place of the oldest.
    sentIndex_ = (sentIndex_ + 1) % 4;
    sentStamps_[sentIndex_] = {expectedCode_, double(nowNs) / 1e9, true};
    config_->getLogger().log(1, TarvoLogger::LogLevel::Debug, "Sending out stamp that's not yet arrived {}, next expected {}",
                             reader_->latestCode(), expectedCode_);
}

GpsBlockStamp GpsTimeStamper::stampBlock(uint32_t frames, double measuredRate)
{
    return stampBlockAt(platform::monotonicNanoseconds(), frames, measuredRate);
}

GpsBlockStamp GpsTimeStamper::stampBlockAt(int64_t nowNs, uint32_t frames, double measuredRate)
{
    GpsBlockStamp stamp;
    const double secondLength = reader_->secondLength();
    const int64_t lastArrival = reader_->lastArrivalNs();
    if (!(measuredRate > 0.0) || !(secondLength > 0.0) || lastArrival <= 0) {
        status_.state = 0;
        status_.locked = false;
        publish();
        return stamp;
    }
    const int64_t delayMs = receptionDelayMs();
    const double before = framesSincePulse_;
    const double end = before + double(frames);

    if (firstPulsePending_) {
        const int64_t secondMs = int64_t(secondLength * 1000.0);
        // The first pulse is expected one second after the last arrival, less the reception delay:
        // 0.4 s after that arrival, with a 1.0 s second and 100 ms delay, it is 0.5 s ahead, or
        // 24000 frames at 48000 per second.
        const int64_t untilNs = lastArrival + secondMs * 1000000 - delayMs * 1000000 - nowNs;
        pulseInterval_ = before + double(untilNs) / 1e9 * measuredRate;
        firstPulsePending_ = false;
    }
    if (pulseInterval_ > end) {
        framesSincePulse_ = end;
        return stamp;
    }
    if (reader_->takeResetRequest()) {
        reset();
        status_.locked = false;
        status_.state = 0;
        return stamp;
    }
    framesSincePulse_ = end;
    const uint32_t code = uint32_t(reader_->latestCode());
    status_.matchedCode = code;

    switch (classify(code)) {
    case PulseMatch::Drop:
        // Where classify() dropped the pulse without a reset, pulseInterval_ still lies behind the
        // count, so the next block tries again.
        return stamp;
    case PulseMatch::Acquire:
        acquire(nowNs);
        break;
    case PulseMatch::Match:
        status_.locked = true;
        status_.state = smoothCount_ < 20 ? 2 : smoothCount_ < kSettled ? 4 : 1;
        break;
    }
    lastSeenCode_ = code;

    settleSentStamps(measuredRate, secondLength, delayMs);
    stamp.pulse = true;
    stamp.offset = float(pulseInterval_ - before);
    // Frames after the pulse count towards the next one: 47900 before, 480 in the block and an
    // interval of 48000 give offset 100 and carry over 380.
    framesSincePulse_ = end - pulseInterval_;

    const double meanOffset = combinedPulseOffset();
    status_.meanOffset = float(meanOffset);
    // From 8 to 31 measurements the interval belongs to smoothOffset(); outside that range it is
    // set here. A positive mean lengthens it: 0.04 s at 48000 adds 4.8 frames, as far as the limit
    // allows.
    if (smoothCount_ < kBlendFirst + 1 || smoothCount_ >= kSettled) {
        const double limit = measuredRate * pilotCycleSeconds_;
        const double correction = std::clamp(0.0025 * measuredRate * meanOffset, -limit, limit);
        pulseInterval_ = measuredRate * secondLength + correction;
    }
    status_.measuredRate = float(measuredRate);

    // Looks up expectedCode_, so the code may advance only after this call, which can also blend
    // the interval just set.
    stampCurrent(nowNs, measuredRate, secondLength, delayMs);
    stamp.code = expectedCode_;
    expectedCode_ = (expectedCode_ + 1) % kDay;
    config_->getLogger().log(1, TarvoLogger::LogLevel::Debug, "Stamped code {}, latest received {}", stamp.code,
                             reader_->latestCode());
    publish();
    // Pulses are reported earlier, but marked for sending only once at least 33 offsets were
    // measured since the last reset.
    stamp.send = smoothCount_ > kSettled;
    return stamp;
}
