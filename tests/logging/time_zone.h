#pragma once

#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <string>

// Central European time with its daylight-saving rules, written out so that no
// time zone database is needed: CET (UTC+1) in winter, CEST (UTC+2) from the
// last Sunday of March 02:00 to the last Sunday of October 03:00.
inline constexpr const char* kCentralEurope = "CET-1CEST,M3.5.0,M10.5.0/3";

// Sets the process's time zone for the lifetime of the object.
class ScopedTimeZone {
public:
    explicit ScopedTimeZone(const char* zone)
    {
        const char* previous = std::getenv("TZ");
        hadPrevious_ = previous != nullptr;
        if (hadPrevious_) previous_ = previous;
        setenv("TZ", zone, 1);
        tzset();
    }
    ~ScopedTimeZone()
    {
        if (hadPrevious_)
            setenv("TZ", previous_.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

private:
    bool hadPrevious_ = false;
    std::string previous_;
};

inline constexpr int64_t kUnitsPerSecond = 10'000'000;

inline std::tm calendar(int year, int month, int day, int hour, int minute, int second)
{
    std::tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    t.tm_isdst = -1;
    return t;
}

// A local calendar time (in the current time zone) in 100-ns units since 1970.
inline int64_t localMoment(int year, int month, int day, int hour, int minute, int second)
{
    std::tm t = calendar(year, month, day, hour, minute, second);
    return static_cast<int64_t>(std::mktime(&t)) * kUnitsPerSecond;
}

// A UTC calendar time in 100-ns units since 1970.
inline int64_t utcMoment(int year, int month, int day, int hour, int minute, int second)
{
    std::tm t = calendar(year, month, day, hour, minute, second);
    return static_cast<int64_t>(timegm(&t)) * kUnitsPerSecond;
}
