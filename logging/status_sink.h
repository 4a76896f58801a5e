#pragma once

#include "platform/non_copyable.h"

struct GpsStampStatus;
class TarvocomInstanceConfig;

// How the stream engine reports events that concern the user. Only the input
// level and the GPS stamp are reported by this encoder.
class TarvocomStatus : NonCopyable {
public:
    virtual ~TarvocomStatus() = default;
    // level: the input peak as a fraction of full scale; bad: out of the accepted range.
    virtual void setInputLevel(bool bad, float level) = 0;
    virtual void setGpsStamp(const GpsStampStatus& stamp) = 0;
};

class StandaloneTarvocomStatus : public TarvocomStatus {
public:
    explicit StandaloneTarvocomStatus(TarvocomInstanceConfig& owner);
    void setInputLevel(bool bad, float level) override;
    void setGpsStamp(const GpsStampStatus& stamp) override;

private:
    TarvocomInstanceConfig& owner_;
};
