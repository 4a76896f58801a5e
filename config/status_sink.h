#pragma once

#include "platform/non_copyable.h"

struct GpsStampStatus;
class TarvocomInstanceConfig;

// How the stream engine reports events that concern the user. This encoder
// reports the input level (from the audio callback) and the GPS stamp (from the
// audio source's block thread).
class TarvocomStatus : NonCopyable {
public:
    virtual ~TarvocomStatus() = default;
    // level: the input peak as a fraction of full scale; bad: out of the accepted range.
    virtual void setInputLevel(bool bad, float level) = 0;
    // Publishes the block thread's GPS stamp record for the status display.
    virtual void setGpsStamp(const GpsStampStatus& stamp) = 0;
};

// Turns the reports into messages of the owner's interface message queue and
// copies the GPS stamp into the owner's status record.
class StandaloneTarvocomStatus : public TarvocomStatus {
public:
    explicit StandaloneTarvocomStatus(TarvocomInstanceConfig& owner);
    // Each input level message replaces the previous one (key InputLevel), so
    // the error list holds at most one.
    void setInputLevel(bool bad, float level) override;
    void setGpsStamp(const GpsStampStatus& stamp) override;

private:
    TarvocomInstanceConfig& owner_;
};
