#pragma once

#include <cstddef>
#include <cstdint>

// Turns the bytes of an NMEA 0183 receiver into the UTC seconds of the day it
// reports, one per burst. A receiver sends one burst of sentences per second;
// a "$" after more than 0.15 s of silence on the line starts a new burst.
// Within a burst only the first recognised sentence (GGA, RMC or ZDA of the
// talkers GN, GP, GL, GA) whose checksum holds is taken, and after it only
// sentences with the same identifier. A sentence ends at its line end or at the next "$"; it keeps the
// start time of the burst its own "$" belonged to. A checksum, when present,
// must match; a sentence without a whole hhmmss time (a receiver that has
// no time yet sends an empty field) or with one outside 00:00:00 to 23:59:59
// carries no second.
class NmeaParser {
public:
    struct Sentence {
        uint32_t code = 0;        // second of the day, 0 to 86399
        int64_t burstStartNs = 0; // arrival of the first "$" of its burst
    };

    enum class Outcome { Accepted, BadChecksum, NoTime };

    static constexpr int64_t kBurstGapNs = 150'000'000;

    // Feeds the bytes of one read that arrived at nowNs; calls
    // onSentence(outcome, sentence) for every recognised sentence that ends.
    template <class OnSentence>
    void feed(const char* bytes, std::size_t n, int64_t nowNs, OnSentence&& onSentence)
    {
        for (std::size_t i = 0; i < n; ++i) {
            Sentence sentence;
            const int ended = take(bytes[i], nowNs, sentence);
            if (ended >= 0) onSentence(static_cast<Outcome>(ended), sentence);
        }
    }

private:
    static constexpr std::size_t kIdLength = 6;
    static constexpr std::size_t kPayloadCapacity = 63;
    static constexpr std::size_t kTimeDigits = 6; // hhmmss

    // Returns the outcome of a recognised sentence that ended with c, else -1.
    int take(char c, int64_t nowNs, Sentence& sentence);
    void startSentence(bool newBurst, int64_t nowNs);
    void matchHeader();
    int finish(Sentence& sentence);
    bool checksumMatches() const;

    // Burst state.
    int64_t lastByteNs_ = INT64_MIN / 2;
    int64_t burstStartNs_ = 0;
    int lockedIndex_ = -1;
    // Sentence state.
    bool inSentence_ = false;
    int64_t sentenceBurstNs_ = 0;
    char header_[kIdLength] = {};
    std::size_t headerLength_ = 0;
    int index_ = -1;
    char payload_[kPayloadCapacity + 1] = {};
    std::size_t payloadLength_ = 0;
    uint8_t checksum_ = 0;
    bool starSeen_ = false;
    char given_[2] = {};
    std::size_t givenLength_ = 0;
};
