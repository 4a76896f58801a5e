#include "audio/gps/nmea_parser.h"

#include <cstring>
#include <iterator>

namespace {

constexpr const char* kNmeaSentenceIds[] = {"$GNGGA", "$GNRMC", "$GNZDA", "$GPGGA", "$GPRMC", "$GPZDA",
                                            "$GLGGA", "$GLRMC", "$GLZDA", "$GAGGA", "$GARMC", "$GAZDA"};

int hexValue(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

} // namespace

int NmeaParser::take(char c, int64_t nowNs, Sentence& sentence)
{
    // A slow line (4800 baud carries one 80-byte sentence in 170 ms) keeps the
    // bytes of a burst close together, so only a silent line ends a burst.
    const bool lineWasIdle = nowNs - lastByteNs_ > kBurstGapNs;
    lastByteNs_ = nowNs;
    int outcome = -1;
    if (c == '$' || c == '\r' || c == '\n') {
        if (inSentence_) outcome = finish(sentence);
        inSentence_ = false;
        if (c == '$') startSentence(lineWasIdle, nowNs);
        return outcome;
    }
    if (!inSentence_) return -1;
    if (headerLength_ < kIdLength) {
        checksum_ ^= static_cast<uint8_t>(c);
        header_[headerLength_++] = c;
        if (headerLength_ == kIdLength) matchHeader();
        return -1;
    }
    if (index_ < 0) return -1;
    if (starSeen_) {
        if (givenLength_ < 2) given_[givenLength_++] = c;
        return -1;
    }
    if (c == '*') {
        starSeen_ = true;
        return -1;
    }
    checksum_ ^= static_cast<uint8_t>(c);
    if (payloadLength_ < kPayloadCapacity) payload_[payloadLength_++] = c;
    return -1;
}

void NmeaParser::startSentence(bool newBurst, int64_t nowNs)
{
    if (newBurst) {
        burstStartNs_ = nowNs;
        lockedIndex_ = -1;
    }
    inSentence_ = true;
    sentenceBurstNs_ = burstStartNs_;
    header_[0] = '$';
    headerLength_ = 1;
    index_ = -1;
    payloadLength_ = 0;
    checksum_ = 0;
    starSeen_ = false;
    givenLength_ = 0;
}

void NmeaParser::matchHeader()
{
    for (int i = 0; i < static_cast<int>(std::size(kNmeaSentenceIds)); ++i) {
        if (std::memcmp(header_, kNmeaSentenceIds[i], kIdLength) != 0) continue;
        if (lockedIndex_ >= 0 && lockedIndex_ != i) return;
        index_ = i;
        return;
    }
}

bool NmeaParser::checksumMatches() const
{
    if (givenLength_ != 2) return false;
    const int high = hexValue(given_[0]);
    const int low = hexValue(given_[1]);
    return high >= 0 && low >= 0 && ((high << 4) | low) == checksum_;
}

int NmeaParser::finish(Sentence& sentence)
{
    if (index_ < 0) return -1;
    if (starSeen_ && !checksumMatches()) return static_cast<int>(Outcome::BadChecksum);
    // Only a sentence that came through whole decides the burst's identifier:
    // a corrupted first sentence must not shut out the good ones behind it.
    lockedIndex_ = index_;
    // The payload starts with the comma after the identifier; the time field
    // is hhmmss with an optional fraction.
    uint32_t value = 0;
    std::size_t digits = 0;
    for (std::size_t i = 1; i < payloadLength_ && payload_[i] >= '0' && payload_[i] <= '9'; ++i, ++digits)
        value = value * 10 + static_cast<uint32_t>(payload_[i] - '0');
    if (digits != kTimeDigits || payload_[0] != ',') return static_cast<int>(Outcome::NoTime);
    const uint32_t hours = value / 10000;
    const uint32_t minutes = value / 100 % 100;
    const uint32_t seconds = value % 100;
    // An impossible time (99:99:99) is a corrupt sentence, not a second to wrap round the day.
    if (hours >= 24 || minutes >= 60 || seconds >= 60) return static_cast<int>(Outcome::NoTime);
    sentence.code = hours * 3600 + minutes * 60 + seconds;
    sentence.burstStartNs = sentenceBurstNs_;
    return static_cast<int>(Outcome::Accepted);
}
