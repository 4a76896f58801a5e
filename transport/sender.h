#pragma once

#include "logging/repeat_limiter.h"
#include "platform/non_copyable.h"
#include "platform/semaphore.h"
#include "transport/net/destination_change_queue.h"
#include "transport/send_queue.h"
#include "transport/stream_protector.h"
#include "transport/trp_priority.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class TarvocomInstanceConfig;
class UdpDestination;

namespace Networking {

// The sending engine of the stream. The block thread queues packets; the send
// thread paces them, drops redundancy packets that cannot leave in time under
// the rate limit, protects each packet once and sends it to every destination.
// The destination thread alone creates and removes destinations, from the
// changes that applying the settings queues.
class Sender : NonCopyable {
public:
    static constexpr uint32_t kMaxPacketLength = 4095; // protection adds one byte to the 4096-byte slot

    explicit Sender(TarvocomInstanceConfig* config);
    virtual ~Sender();

    // Block thread. Copies the packet into the queue; a full queue refuses it
    // with a message and never blocks.
    void queuePacket(const uint8_t* packet, uint32_t length, TRP::Priority priority);

    // Settings side: queue a new destination (returns its id) or the removal of one.
    int32_t queueDestinationAdd(const std::string& host, const std::string& port, const std::string& interfaceName,
                                bool useQos);
    void queueDestinationErase(int32_t destinationId);

protected:
    TarvocomInstanceConfig* config_;

private:
    struct DestinationEntry {
        int32_t destinationId;
        std::shared_ptr<UdpDestination> destination;
    };

    void stopWorkers();
    void sendThread();
    void applyRateLimit(uint32_t bytesPerSecond, int64_t& pacingTime);
    void waitForPacingTime(int64_t& pacingTime, int64_t now);
    bool dropLateRedundancy(uint32_t bytesPerSecond, int64_t now);
    void sleepUntil(int64_t monotonicTime);
    uint32_t sendNext();
    void reportDrops();
    void sendPacket(uint8_t* packet, uint32_t length);

    void destinationThread();
    void handleChange(const DestinationChange& change);
    bool addDestination(const DestinationChange& change, bool firstAttempt);
    void retryUnresolved();
    void eraseDestination(int32_t destinationId);

    SendQueue queue_;
    Semaphore sendSemaphore_;
    std::atomic<bool> running_{true};
    std::mutex pacingMutex_;
    std::condition_variable pacingCondition_;
    int32_t droppedCount_ = 0;
    bool limiterActive_ = false;
    RepeatLimiter queueFullThrottle_{RepeatLimiter::kMinuteNs, 1};
    // A limit far below the stream's rate drops redundancy and outruns the
    // pacing on every packet.
    RepeatLimiter dropReports_{RepeatLimiter::kMinuteNs, 1};
    RepeatLimiter clockReports_{RepeatLimiter::kMinuteNs};
    QueuedPacket sendBuffer_ = {};

    std::mutex destinationsMutex_;
    std::vector<DestinationEntry> destinations_; // oldest first; sent newest first
    DestinationChangeQueue changes_;
    std::vector<DestinationChange> unresolved_;  // destination thread only

    StreamEncryptor streamEncryptor_;
    std::thread sendWorker_;
    std::thread destinationWorker_;
};

} // namespace Networking
