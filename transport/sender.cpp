#include "transport/sender.h"

#include "config/instance_config.h"
#include "config/user_report.h"
#include "platform/clock.h"
#include "platform/thread.h"
#include "transport/net/udp_destination.h"
#include "transport/rate_limit.h"

#include <algorithm>
#include <chrono>
#include <system_error>

using TarvoLogger::LogLevel;

namespace Networking {

namespace {

constexpr auto kPauseAfterAddition = std::chrono::milliseconds(1000);
constexpr auto kResolveRetryInterval = std::chrono::seconds(10);
constexpr double kLargestPacingWait = 0.1; // seconds

std::chrono::steady_clock::time_point monotonicTimePoint(int64_t nanoseconds)
{
    return std::chrono::steady_clock::time_point(std::chrono::nanoseconds(nanoseconds));
}

} // namespace

Sender::Sender(TarvocomInstanceConfig* config) : config_(config), streamEncryptor_(config)
{
    const int priority = config->stream.threadPriority1;
    // A thread the system refuses leaves a sender that sends nothing, and says
    // so; a thread that did start is stopped again rather than left joinable.
    try {
        sendWorker_ = platform::startThread({"Stream send", priority, config->affinityMask}, [this] { sendThread(); });
        destinationWorker_ =
            platform::startThread({"Stream dest", priority, config->affinityMask}, [this] { destinationThread(); });
    } catch (const std::system_error& error) {
        config->getLogger().log(1, LogLevel::Critical, "Failed to start the stream threads: {}", error.what());
        stopWorkers();
    }
}

// Both threads are woken out of every wait and joined; queued packets and
// changes are abandoned.
Sender::~Sender()
{
    stopWorkers();
    reportDrops();
    std::lock_guard lock(destinationsMutex_);
    destinations_.clear();
}

void Sender::stopWorkers()
{
    running_.store(false);
    sendSemaphore_.wake();
    {
        std::lock_guard lock(pacingMutex_);
        pacingCondition_.notify_all();
    }
    changes_.stop();
    if (sendWorker_.joinable()) sendWorker_.join();
    if (destinationWorker_.joinable()) destinationWorker_.join();
}

void Sender::queuePacket(const uint8_t* packet, uint32_t length, TRP::Priority priority)
{
    if (length == 0 || length > kMaxPacketLength) return;
    if (!queue_.push(packet, length, priority, platform::monotonicNanoseconds())) {
        logLimited(queueFullThrottle_, config_->getLogger(), LogLevel::Critical,
                   "Could not put packet of {} bytes in buffer - rate limiter buffer full!", length);
        return;
    }
    sendSemaphore_.release(1);
}

void Sender::sendThread()
{
    int64_t pacingTime = platform::monotonicNanoseconds();
    while (running_.load()) {
        if (!sendSemaphore_.take() || !running_.load()) continue;
        const uint32_t bytesPerSecond = config_->stream.rateLimit.load().bytesPerSecond();
        if (bytesPerSecond == 0) {
            if (limiterActive_) {
                reportDrops();
                config_->getLogger().log(1, LogLevel::Info, "Rate limiter disabled");
            }
            limiterActive_ = false;
            sendNext();
            continue;
        }
        applyRateLimit(bytesPerSecond, pacingTime);
    }
}

// One pass under a rate limit: a late redundancy packet at the head is dropped;
// any other head packet leaves at the pacing time, which then advances by the
// packet's time at the limit.
void Sender::applyRateLimit(uint32_t bytesPerSecond, int64_t& pacingTime)
{
    if (!limiterActive_)
        config_->getLogger().log(1, LogLevel::Info, "Enabling rate limiter: max {} bytes per second", bytesPerSecond);
    limiterActive_ = true;
    const int64_t now = platform::monotonicNanoseconds();
    if (queue_.count() > 0 && queue_.head().priority == TRP::Priority::Low) {
        if (dropLateRedundancy(bytesPerSecond, now)) return;
        reportDrops();
    }
    waitForPacingTime(pacingTime, now);
    // Whether packets wait behind this one is settled before it leaves: a
    // packet queued in answer to its arrival is no backlog, and counting it as
    // one would let the next packets catch up with an old pacing time at once.
    const bool backlog = queue_.count() > 1;
    const uint32_t length = sendNext();
    const int64_t step = rate_limit::transmitTime(length, bytesPerSecond);
    pacingTime = backlog ? pacingTime + step : platform::monotonicNanoseconds() + step;
}

// The drops so far go into the report's tally, told now or, while the line is
// held back, with the next line or when its minute ends: also when the limit
// is lifted or the sender stops before a packet brings the report.
void Sender::reportDrops()
{
    if (droppedCount_ == 0) return;
    dropReports_.logTally(config_->getLogger(), LogLevel::Info,
                          "Bit rate exceeded - rate limiter dropped {} lower-priority packets", droppedCount_);
    droppedCount_ = 0;
}

// A pacing time more than 0.1 s ahead is taken for a clock that jumped: it
// restarts at now, and the head packet leaves at once, so that every unit of
// the send semaphore still stands for one queued packet.
void Sender::waitForPacingTime(int64_t& pacingTime, int64_t now)
{
    const int64_t ahead = pacingTime - now;
    if (ahead <= 0) return;
    if (static_cast<double>(ahead) / 1e9 > kLargestPacingWait) {
        reportToUserLimited(clockReports_, config_, GuiMessageKind::Critical, LogLevel::Critical,
                            "Unexpected clock value (NTP sync?), offset {}", ahead);
        pacingTime = now;
        return;
    }
    sleepUntil(pacingTime);
}

bool Sender::dropLateRedundancy(uint32_t bytesPerSecond, int64_t now)
{
    const int32_t n = queue_.count();
    const int64_t allowanceMs =
        rate_limit::dropAllowanceMs(config_->stream.redundancyOverhead.load(), config_->stream.bitrate.load().value,
                                    config_->sampleRate.load(), bytesPerSecond);
    if (!rate_limit::mustDropLowPriority(now, queue_.sumOfLengths(n), queue_.at(n - 1).queueTime, allowanceMs,
                                         bytesPerSecond))
        return false;
    queue_.dropHead();
    ++droppedCount_;
    return true;
}

// Pacing sleeps to an absolute time on the monotonic clock, so that rounding
// never accumulates; a stop ends the sleep at once.
void Sender::sleepUntil(int64_t monotonicTime)
{
    std::unique_lock lock(pacingMutex_);
    pacingCondition_.wait_until(lock, monotonicTimePoint(monotonicTime), [this] { return !running_.load(); });
}

uint32_t Sender::sendNext()
{
    if (queue_.count() == 0) return 0;
    queue_.popInto(sendBuffer_);
    sendPacket(sendBuffer_.data, sendBuffer_.length);
    return sendBuffer_.length;
}

void Sender::sendPacket(uint8_t* packet, uint32_t length)
{
    const uint32_t protectedLength = streamEncryptor_.protect(packet, length);
    if (protectedLength == 0) return;
    std::lock_guard lock(destinationsMutex_);
    for (auto entry = destinations_.rbegin(); entry != destinations_.rend(); ++entry)
        entry->destination->send(packet, protectedLength);
}

int32_t Sender::queueDestinationAdd(const std::string& host, const std::string& port,
                                    const std::string& interfaceName, bool useQos)
{
    return changes_.queueAdd(host, port, interfaceName, useQos);
}

void Sender::queueDestinationErase(int32_t destinationId) { changes_.queueErase(destinationId); }

void Sender::destinationThread()
{
    using Clock = DestinationChangeQueue::Clock;
    Clock::time_point nextRetry = Clock::time_point::max();
    while (!changes_.stopped()) {
        if (const auto change = changes_.next(nextRetry)) {
            handleChange(*change);
        } else if (!changes_.stopped()) {
            retryUnresolved();
            nextRetry = Clock::time_point::max();
        }
        if (!unresolved_.empty() && nextRetry == Clock::time_point::max())
            nextRetry = Clock::now() + kResolveRetryInterval;
    }
}

// Additions are at least a second apart; a stop ends the pause at once.
void Sender::handleChange(const DestinationChange& change)
{
    if (change.erase) {
        eraseDestination(change.destinationId);
        return;
    }
    config_->getLogger().log(1, LogLevel::Info, "Adding {}:{} to destinations list with interface {}", change.host,
                             change.port, change.interfaceName);
    if (addDestination(change, true))
        changes_.waitForStop(DestinationChangeQueue::Clock::now() + kPauseAfterAddition);
    else
        unresolved_.push_back(change);
}

// Resolution, socket set-up and binding happen before the list's mutex is
// taken, so the send thread waits at most for the link.
bool Sender::addDestination(const DestinationChange& change, bool firstAttempt)
{
    auto destination = std::make_shared<UdpDestination>(config_);
    if (!destination->resolve(change.host, change.port, firstAttempt)) return false;
    destination->openSocket(change.useQos);
    if (!change.interfaceName.empty()) destination->bindToInterface(change.interfaceName);
    std::lock_guard lock(destinationsMutex_);
    destinations_.push_back({change.destinationId, std::move(destination)});
    return true;
}

// A name that did not resolve (the network or the name server may come up
// later) is tried again until it resolves or its destination is removed.
void Sender::retryUnresolved()
{
    std::erase_if(unresolved_, [this](const DestinationChange& change) { return addDestination(change, false); });
}

void Sender::eraseDestination(int32_t destinationId)
{
    const auto matches = [&](const auto& entry) { return entry.destinationId == destinationId; };
    if (std::erase_if(unresolved_, matches) > 0) return;
    {
        std::lock_guard lock(destinationsMutex_);
        const auto found = std::find_if(destinations_.begin(), destinations_.end(), matches);
        if (found != destinations_.end()) {
            destinations_.erase(found);
            return;
        }
    }
    config_->getLogger().log(1, LogLevel::Error, "Attempted to erase non-existent destination {}", destinationId);
}

} // namespace Networking
