#pragma once

#include "config/reception_stamps.h"
#include "config/sender_table.h"
#include "platform/non_copyable.h"

#include <cstdint>

struct GpsStampStatus;
class TarvocomInstanceConfig;

// How the stream engine reports events that concern the user. This encoder
// reports the input level (from the audio callback) and the GPS stamp (from the
// audio source's block thread); the reception operations serve the receiving
// side of the stream format, which keeps its stamps and senders here.
class TarvocomStatus : NonCopyable, protected SenderEvents {
public:
    explicit TarvocomStatus(TarvocomInstanceConfig& owner) : owner_(owner) {}
    virtual ~TarvocomStatus() = default;

    // Sender bookkeeping for a packet from address.
    virtual void packetReceived(const sockaddr_storage& address);
    // Received blocks for a receiver's reception window, from blockPosition
    // on, with two state flags. This encoder has no such window: no sink shows them.
    virtual void updateReceptionWindow(uint64_t /*blockPosition*/, int32_t /*count*/, bool /*first*/,
                                       bool /*second*/)
    {
    }
    // Reception events; only the sink that shows them says anything.
    virtual void reportNoPackets(int64_t /*seconds*/) {}
    virtual void reportStreamBack(int64_t /*seconds*/, int32_t /*undecodable*/) {}
    virtual void reportWrongVersion(int32_t /*version*/) {}
    virtual void reportStreamSwitch() {}
    virtual void reportOutputOverflow() {}
    virtual void reportBufferReset(double /*percent*/, double /*milliseconds*/) {}
    virtual void reportLateAudio(double /*silenceSeconds*/) {}

    // Seconds of silence played at sample: added to its stamp, or reported
    // as late audio when no stamp holds the sample.
    virtual void addToStamp(double silenceSeconds, uint64_t sample);
    // Starts the next stamp for the samples [first, end).
    virtual void pushStamp(uint64_t first, uint64_t end);
    // Blocks of 2040 samples from first up to end arrived.
    virtual void countReceivedBlocks(uint64_t first, uint64_t end);
    // The block at sample is missing, or came too late.
    virtual void countLostBlock(uint64_t sample, bool late);
    virtual void stampUpdated(const ReceptionStamp& /*stamp*/) {}
    virtual void setMarkStamps(bool mark) { markStamps_ = mark; }

    // level: the input peak as a fraction of full scale; bad: out of the accepted range.
    virtual void setInputLevel(bool /*bad*/, float /*level*/) {}
    // Publishes the block thread's GPS stamp record for the status display.
    virtual void setGpsStamp(const GpsStampStatus& stamp);

protected:
    // A packet from address at now (monotonic nanoseconds).
    void packetReceivedAt(const sockaddr_storage& address, int64_t now);
    const ReceptionStampRing& stamps() const { return stamps_; }

    void senderAdded(const char* /*address*/) override {}
    void senderTimedOut(const char* /*address*/) override {}
    void senderReturned(const char* /*address*/) override {}
    void senderTableFull() override {}

    TarvocomInstanceConfig& owner_;

private:
    ReceptionStampRing stamps_;
    SenderTable senders_;
    bool markStamps_ = false;
};

// Turns the reports into messages of the owner's interface message queue.
class StandaloneTarvocomStatus : public TarvocomStatus {
public:
    using TarvocomStatus::TarvocomStatus;

    void reportNoPackets(int64_t seconds) override;
    void reportStreamBack(int64_t seconds, int32_t undecodable) override;
    void reportWrongVersion(int32_t version) override;
    void reportStreamSwitch() override;
    void reportOutputOverflow() override;
    void reportBufferReset(double percent, double milliseconds) override;
    void reportLateAudio(double silenceSeconds) override;
    // Reports the losses of a stamp once the ring has moved on from it.
    void stampUpdated(const ReceptionStamp& stamp) override;
    // Each input level message replaces the previous one (key InputLevel), so
    // the error list holds at most one.
    void setInputLevel(bool bad, float level) override;

private:
    int32_t lastReported_ = 0;  // the sequence of the last stamp reported
};
