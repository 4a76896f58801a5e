/*
 * Turns NMEA sentences into stamps that pair a second of the day with a smoothed burst time. The
 * reader thread opens the port, feeds what it reads to the parser and evaluates each accepted
 * sentence: first the timing estimate, then the check for consecutive seconds, then the stamp. The
 * block thread collects stamps by second. Read failures and changed settings lead back to
 * openDevice, which also restarts the averages.
 */
#include "audio/gps/gps_nmea_time_reader.h"

#include "config/user_report.h"
#include "platform/clock.h"
#include "platform/thread.h"

#include <optional>
#include <system_error>

namespace {

using TarvoLogger::LogLevel;

constexpr int32_t kSecondsPerDay = 86400;
constexpr double kRetrySeconds = 1.0;
constexpr std::size_t kReadSize = 64;

} // namespace

GpsNmeaTimeReader::GpsNmeaTimeReader(TarvocomInstanceConfig* config) : config_(config) { applyResetAverages(); }

GpsNmeaTimeReader::~GpsNmeaTimeReader() { stop(); }

void GpsNmeaTimeReader::start()
{
    if (running_.load()) return;
    // Set before the thread exists, because the reader loop and the open retries end as soon as
    // they find it false.
    running_.store(true);
    thread_ = platform::startThread({"GpsReader", config_->stream.threadPriority2, config_->affinityMask},
                                    [this] { readerThread(); });
}

void GpsNmeaTimeReader::stop()
{
    // The exchange lets a repeated stop, such as the destructor's after an explicit one, return
    // without a second join.
    if (!running_.exchange(false)) return;
    // Both wakes are remembered: a thread about to read or to pause between
    // open attempts returns at once.
    port_.interrupt();
    retryWait_.wake();
    try {
        thread_.join();
    } catch (const std::system_error& error) {
        config_->getLogger().log(1, LogLevel::Warning, "Failed to join thread: {}", error.what());
    }
    port_.close();
}

void GpsNmeaTimeReader::readerThread()
{
    parser_ = NmeaParser{};
    stampWriteIndex_ = 0;
    if (!openDevice()) return;
    char buffer[kReadSize];
    while (running_.load()) {
        const auto read = port_.read(buffer, sizeof buffer, kReadTimeoutMs);
        // Taken right after the read, so that parsing time does not enter the burst times.
        const int64_t arrival = platform::monotonicNanoseconds();
        if (read.status == platform::SerialPort::ReadStatus::Data) {
            parser_.feed(buffer, read.count, arrival,
                         [this](NmeaParser::Outcome outcome, const NmeaParser::Sentence& sentence) {
                             evaluate(outcome, sentence);
                         });
        } else if (read.status == platform::SerialPort::ReadStatus::EndOfFile ||
                   read.status == platform::SerialPort::ReadStatus::Failed) {
            if (read.status == platform::SerialPort::ReadStatus::EndOfFile)
                reportToUserLimited(readReports_, config_, GuiMessageKind::Error, LogLevel::Error,
                                    "Unexpected EOF for NMEA device {}", openedName_);
            else
                reportToUserLimited(readReports_, config_, GuiMessageKind::Error, LogLevel::Error,
                                    "Error reading NMEA device {}: #{} ({})", openedName_, read.error.code,
                                    read.error.text);
            // A device that ends at once after every open must not spin.
            retryWait_.takeAllTimed(kRetrySeconds);
            if (!running_.load() || !openDevice()) return;
            continue;
        }
        // A read that times out gets here too, so a changed setting is noticed even while the
        // receiver is silent.
        if (running_.load() && settingsChanged() && !openDevice()) return;
    }
}

// Retries until the port opens and returns false only once the reader is being stopped. The
// settings are read again at each attempt, so a corrected name takes effect without a restart.
bool GpsNmeaTimeReader::openDevice()
{
    port_.close();
    applyResetAverages();
    // A failure is reported once for each name the setting gives in turn, not
    // at every retry.
    std::optional<std::string> reportedName;
    for (;;) {
        openedDevice_ = config_->stream.gpsPort.load();
        openedName_ = platform::SerialPort::devicePath(openedDevice_, config_->stream.gpsDeviceName.get());
        platform::SerialPort::Error error;
        if (port_.open(openedName_, openedDevice_ > 0, error)) {
            config_->getLogger().log(1, LogLevel::Info, "Successfully opened NMEA device {}", openedName_);
            return true;
        }
        if (!running_.load()) return false;
        // An empty optional differs from any string, so the first failure is always reported.
        if (reportedName != openedName_)
            reportToUser(config_, GuiMessageKind::Error, LogLevel::Error,
                         "Failed to open NMEA device {}: error #{} ({})", openedName_, error.code, error.text);
        reportedName = openedName_;
        retryWait_.takeAllTimed(kRetrySeconds);
        if (!running_.load()) return false;
    }
}

bool GpsNmeaTimeReader::settingsChanged() const
{
    const int32_t device = config_->stream.gpsPort.load();
    // The name counts only while the port number is below 1; with a numbered port a changed name
    // causes no reopening.
    return device != openedDevice_ || (device < 1 && config_->stream.gpsDeviceName.get() != openedName_);
}

void GpsNmeaTimeReader::evaluate(NmeaParser::Outcome outcome, const NmeaParser::Sentence& sentence)
{
    if (outcome == NmeaParser::Outcome::BadChecksum) {
        logLimited(checksumReports_, config_->getLogger(), LogLevel::Warning,
                   "NMEA sentence with a wrong checksum ignored");
        return;
    }
    if (outcome != NmeaParser::Outcome::Accepted) return;
    if (resetRequested_.exchange(false)) applyResetAverages();
    // Has to run before writeStamp, which stores the burstTime_ computed here. A jump found below
    // therefore resynchronises the timing at the next sentence, not at this one.
    checkTimeStep(sentence.burstStartNs);
    const int32_t code = static_cast<int32_t>(sentence.code);
    // Consecutive seconds, midnight included (86399 is followed by 0).
    if (prevCode_ >= 0 && (code + kSecondsPerDay - prevCode_) % kSecondsPerDay != 1) {
        logLimited(jumpReports_, config_->getLogger(), LogLevel::Warning,
                   "Unexpected GPS timestamp received, previous {}, new {}", prevCode_, code);
        timestampJump_.store(true);
        resync_ = true;
    }
    prevCode_ = code;
    writeStamp(code);
    latestReceived_.store(code);
    latestBurstNs_.store(sentence.burstStartNs);
}

// Predicts each burst one smoothed period after the last prediction and corrects it by the
// averaged phase error. Intervals outside 0.5 to 1.5 s stay out of the averages, and a pending
// resync keeps them from being logged.
void GpsNmeaTimeReader::checkTimeStep(int64_t burstStartNs)
{
    const double dt = static_cast<double>(burstStartNs - prevBurstStartNs_) / 1e9;
    if (dt > 0.5 && dt < 1.5) {
        intervalAverager_.add(dt);
        periodAverager_.add(intervalAverager_.value());
    } else if (!resync_) {
        logLimited(timeReports_, config_->getLogger(), LogLevel::Warning,
                   "System time offset detected, time difference is {} in NMEA time reader", dt);
    }
    prevBurstStartNs_ = burstStartNs;
    const double p = periodAverager_.value();
    period_.store(p);
    // Until the period is measured burstTime_ keeps its old value and a pending resync stays
    // pending.
    if (!(p > 0.0)) return;
    if (resync_) {
        resync_ = false;
        // One period is subtracted because it is added again below: the first prediction after a
        // resync is the present moment.
        referenceTime_ = static_cast<double>(platform::monotonicNanoseconds()) / 1e9 - p;
    }
    const double predicted = referenceTime_ + p;
    // Uses the error average as it stood before this burst, so a single late burst does not shift
    // its own stamp.
    burstTime_ = phaseErrorAverager_.value() + predicted;
    // A burst 2 ms late adds 0.002 at weight 0.001, which moves an average of 0 by just 2
    // microseconds.
    phaseErrorAverager_.add((static_cast<double>(burstStartNs) - predicted * 1e9) / 1e9);
    // The reference advances to the prediction, not to the measured start, which keeps arrival
    // jitter out of the next prediction.
    referenceTime_ = predicted;
}

void GpsNmeaTimeReader::resetAverages()
{
    // The averagers belong to the reader thread, so this just leaves a request that evaluate
    // carries out at the next accepted sentence. The published values are cleared at once.
    resetRequested_.store(true);
    period_.store(0.0);
    timestampJump_.store(false);
}

void GpsNmeaTimeReader::applyResetAverages()
{
    resync_ = true;
    // The interval average starts at 1 s with full weight and ignores five intervals. The period
    // average skips five as well, so the sixth valid interval gives the first period.
    intervalAverager_.seed(1.0, 1.0, 5);
    periodAverager_.empty(5);
    phaseErrorAverager_.seed(0.0, 1.0, 10);
    prevCode_ = -1;
    timestampJump_.store(false);
    period_.store(0.0);
}

void GpsNmeaTimeReader::writeStamp(int32_t code)
{
    std::lock_guard lock(stampMutex_);
    stamps_[stampWriteIndex_] = NmeaStamp{true, code, burstTime_};
    // The ring wraps after four stamps, so a fifth overwrites the oldest whether or not it was
    // taken.
    stampWriteIndex_ = (stampWriteIndex_ + 1) % 4;
}

bool GpsNmeaTimeReader::takeStamp(int32_t code, NmeaStamp& out)
{
    std::lock_guard lock(stampMutex_);
    for (int k = 0; k < 4; ++k) {
        // The search starts at the slot taken last and wraps through all four. A stamp can be
        // taken once; if none matches, out stays untouched.
        const int i = (stampReadIndex_ + k) % 4;
        if (!stamps_[i].valid || stamps_[i].code != code) continue;
        stampReadIndex_ = i;
        out = stamps_[i];
        stamps_[i].valid = false;
        return true;
    }
    return false;
}
