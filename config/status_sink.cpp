/*
 * Collects what the receiving side reports and turns it into stamps, sender events and user
 * messages. The base class does the bookkeeping: it finds the stamp that holds a sample, changes
 * its counters and passes it to stampUpdated. The standalone sink overrides that hook and the
 * report methods to post to the owner's message queue. Losses are gathered while a stamp is
 * current and reported when pushStamp moves on, so a stretch yields one summary instead of a
 * message per block.
 */
#include "config/status_sink.h"

#include "config/instance_config.h"
#include "platform/clock.h"

void TarvocomStatus::packetReceived(const sockaddr_storage& address)
{
    // Timeouts are differences between these times, so packets must all be stamped from the same
    // monotonic clock.
    packetReceivedAt(address, platform::monotonicNanoseconds());
}

void TarvocomStatus::packetReceivedAt(const sockaddr_storage& address, int64_t now)
{
    // The table calls back into this object's sender methods before the call returns.
    senders_.packetReceived(address, now, *this);
}

void TarvocomStatus::addToStamp(double silenceSeconds, uint64_t sample)
{
    // The search covers the whole ring, so silence can still be added to a stamp that is no longer
    // current.
    ReceptionStamp* stamp = stamps_.find(sample);
    if (stamp == nullptr) {
        reportLateAudio(silenceSeconds);
        return;
    }
    stamp->silenceSeconds += static_cast<float>(silenceSeconds);
    stampUpdated(*stamp);
}

void TarvocomStatus::pushStamp(uint64_t first, uint64_t end)
{
    // Taken before the push, because current() names the new stamp afterwards. The pointer stays
    // good: the push overwrites the oldest of ten slots, not this one.
    const ReceptionStamp* finished = stamps_.current();
    const ReceptionStamp& started = stamps_.push(first, end, markStamps_, platform::monotonicNanoseconds());
    // The ring has just moved on from the previous stamp: it is complete now.
    if (finished != nullptr) stampUpdated(*finished);
    // Announces the new stamp as well, for sinks that follow a stretch while it fills; the
    // standalone sink ignores it until it is finished.
    stampUpdated(started);
}

void TarvocomStatus::countReceivedBlocks(uint64_t first, uint64_t end)
{
    // Each block is looked up by its own first sample, so one run may spread over several stamps.
    // From 0 up to 4081 the positions are 0, 2040 and 4080.
    for (uint64_t sample = first; sample < end; sample += ReceptionStampRing::kBlockSamples) {
        ReceptionStamp* stamp = stamps_.find(sample);
        if (stamp == nullptr) continue;
        // A block beyond the stretch's count was counted as late before: it
        // came after all, too late to be played.
        if (stamp->late > 0 && stamp->received + stamp->missing + stamp->late >= stamp->blockCount()) {
            // With 10 blocks in the stretch, 9 received and 1 late, the next arrival leaves 9
            // received, 0 late and 1 lateRepaired. The block moves between counters and is not
            // counted twice.
            --stamp->late;
            ++stamp->lateRepaired;
        } else {
            ++stamp->received;
        }
        stampUpdated(*stamp);
    }
}

void TarvocomStatus::countLostBlock(uint64_t sample, bool late)
{
    ReceptionStamp* stamp = stamps_.find(sample);
    // Unlike silence, a lost block outside the kept stamps is dropped without a report.
    if (stamp == nullptr) return;
    ++(late ? stamp->late : stamp->missing);
    stampUpdated(*stamp);
}

void TarvocomStatus::setGpsStamp(const GpsStampStatus& stamp)
{
    // The record is copied under the mutex, so a reader holding it sees one whole stamp.
    std::lock_guard lock(owner_.gpsStatusMutex);
    owner_.gpsStatus = stamp;
}

void StandaloneTarvocomStatus::reportNoPackets(int64_t seconds)
{
    // The key is both the one replaced and the message's own, so repeated reports update a single
    // warning. 59 gives "59s", 65 gives "1m05s".
    constexpr auto key = GuiMessageKey::ReceptionLost;
    if (seconds < 60) {
        owner_.guiMessages.postReplacing(key, GuiMessageKind::Warning, key, "Receiving no Tarvocom packets since {}s",
                                         seconds);
    } else {
        owner_.guiMessages.postReplacing(key, GuiMessageKind::Warning, key,
                                         "Receiving no Tarvocom packets since {}m{:02}s", seconds / 60, seconds % 60);
    }
}

void StandaloneTarvocomStatus::reportStreamBack(int64_t seconds, int32_t undecodable)
{
    // Replaces the pending loss warning but carries a key of its own, so the next loss warning
    // does not name this message as the one to replace.
    constexpr auto replaced = GuiMessageKey::ReceptionLost;
    constexpr auto key = GuiMessageKey::ReceptionBack;
    if (seconds < 60) {
        owner_.guiMessages.postReplacing(
            replaced, GuiMessageKind::Warning, key,
            "Received no Tarvocom packets during {}s - Stream is back (received {} undecodable packets in the meantime)",
            seconds, undecodable);
    } else {
        owner_.guiMessages.postReplacing(replaced, GuiMessageKind::Warning, key,
                                         "Received no Tarvocom packets during {}m{}s - Stream is back (received {} "
                                         "undecodable packets in the meantime)",
                                         seconds / 60, seconds % 60, undecodable);
    }
}

void StandaloneTarvocomStatus::reportWrongVersion(int32_t version)
{
    constexpr auto key = GuiMessageKey::WrongVersion;
    owner_.guiMessages.postReplacing(
        key, GuiMessageKind::Error, key,
        "Packet received is from a different version of Tarvocom! Packet version is {}. Cannot decode.", version);
}

void StandaloneTarvocomStatus::reportStreamSwitch()
{
    // Posted without a key, so it does not replace an earlier message; the same holds for the
    // overflow, buffer and late audio reports.
    owner_.guiMessages.post(GuiMessageKind::Ok, "Switching to another stream");
}

void StandaloneTarvocomStatus::reportOutputOverflow()
{
    owner_.guiMessages.post(GuiMessageKind::Critical, "MPX Output buffer full, overwriting samples");
}

void StandaloneTarvocomStatus::reportBufferReset(double percent, double milliseconds)
{
    owner_.guiMessages.post(GuiMessageKind::Warning, "Buffer out of range ({:.2f}% / {:.0f}ms full) - resetting",
                            percent, milliseconds);
}

void StandaloneTarvocomStatus::reportLateAudio(double silenceSeconds)
{
    owner_.guiMessages.post(GuiMessageKind::Warning, "Audio loss\nPackets arrived too late\n{:.3f} Seconds of silence",
                            silenceSeconds);
}

void StandaloneTarvocomStatus::stampUpdated(const ReceptionStamp& stamp)
{
    // Lets a stamp through once, after a newer one has begun. When stamp 4 is pushed, stamp 3
    // passes and lastReported_ becomes 3; further updates of stamp 3 then stop here. Sequences
    // must therefore rise from push to push.
    if (!stamps().finished(stamp) || stamp.sequence <= lastReported_) return;
    // Set before the loss check, so a stamp without losses also counts as handled.
    lastReported_ = stamp.sequence;
    if (!stamp.hasLosses()) return;
    // Every block came, but some too late to be played: the receiver itself
    // fell behind.
    const bool slow = stamp.missing == 0 && stamp.late + stamp.lateRepaired > 0;
    const char* hint = slow ? "\nCPU load possibly too high" : "";
    const double silence = stamp.silenceSeconds;
    // The recovered count appears in the text only when there is one to show.
    if (stamp.lateRepaired == 0) {
        owner_.guiMessages.post(GuiMessageKind::Warning,
                                "Audio loss\n{} Packets missing / {} Packets too late\nPlayed {:.3f} seconds of "
                                "silence\n{} - {}{}",
                                stamp.missing, stamp.late, silence, stamp.firstSample, stamp.endSample, hint);
    } else {
        owner_.guiMessages.post(GuiMessageKind::Warning,
                                "Audio loss\n{} Packets missing / {} Packets too late / {} Recovered but too "
                                "late\nPlayed {:.3f} seconds of silence\n{} - {} {}",
                                stamp.missing, stamp.late, stamp.lateRepaired, silence, stamp.firstSample,
                                stamp.endSample, hint);
    }
}

void StandaloneTarvocomStatus::setInputLevel(bool bad, float level)
{
    constexpr auto key = GuiMessageKey::InputLevel;
    // The percentages are computed in single precision, as the meter shows them.
    const double measured = level * 100.0f;
    // The level alone decides the direction once bad is set: 1.25 reads as 125.00% with a decrease
    // of 25.00%, 0.40 as 40.00% with an increase of 60.00%. A bad level of exactly 1.0 counts as
    // too high.
    if (bad && level >= 1.0f) {
        owner_.guiMessages.postReplacing(key, GuiMessageKind::Warning, key,
                                         "Input level too high! Measured {:.2f}%, decrease input gain with {:.2f}%.",
                                         measured, static_cast<double>((level - 1.0f) * 100.0f));
    } else if (bad) {
        owner_.guiMessages.postReplacing(key, GuiMessageKind::Warning, key,
                                         "Input level too low! Measured {:.2f}%, increase input gain with {:.2f}%.",
                                         measured, static_cast<double>((1.0f - level) * 100.0f));
    } else {
        // Uses the same key as the warnings, so the all-clear takes their place.
        owner_.guiMessages.postReplacing(key, GuiMessageKind::Ok, key, "Input level is now OK. Measured {:.2f}%",
                                         measured);
    }
}
