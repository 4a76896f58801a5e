#pragma once

#include "audio/gps/gps_nmea_time_reader.h"

#include <cstdint>

// What the GPS stamper reads of the NMEA time reader: the latest second of
// the day, the arrival of its burst, the measured length of one receiver
// second, the reader's resynchronisation request and its ring of stamps.
// The reader thread writes all of it; each value is read whole.
class GpsTimeSource {
public:
    virtual ~GpsTimeSource() = default;
    virtual void start() = 0;
    virtual void stop() = 0;
    virtual void resetAverages() = 0;
    virtual int32_t latestCode() const = 0;
    virtual int64_t lastArrivalNs() const = 0; // 0 before the first sentence
    virtual double secondLength() const = 0;   // seconds; 0 until measured
    virtual bool takeResetRequest() = 0;
    virtual bool takeStamp(int32_t code, NmeaStamp& out) = 0;
};

// The serial NMEA reader as the stamper's time source.
class NmeaReaderTimeSource : public GpsTimeSource {
public:
    explicit NmeaReaderTimeSource(TarvocomInstanceConfig* config) : reader_(config) {}

    void start() override { reader_.start(); }
    void stop() override { reader_.stop(); }
    void resetAverages() override { reader_.resetAverages(); }
    int32_t latestCode() const override { return reader_.latestCode(); }
    int64_t lastArrivalNs() const override { return reader_.latestBurstNs(); }
    double secondLength() const override { return reader_.period(); }
    bool takeResetRequest() override { return reader_.takeTimestampJump(); }
    bool takeStamp(int32_t code, NmeaStamp& out) override { return reader_.takeStamp(code, out); }

private:
    GpsNmeaTimeReader reader_;
};
