#pragma once

#include "logging/repeat_limiter.h"

#include <cstdint>
#include <mutex>
#include <string>

class WebServerHost;

// Warnings of one kind that the server's workers can raise with every
// request: a few lines at once, then one a minute, each saying how many were
// held back before it; a count no later warning carries is told by the
// host's logger. The limiter is shared by the workers under a mutex taken
// only to count.
class LimitedWarnings {
public:
    explicit LimitedWarnings(WebServerHost& host);

    // line() builds the warning, and is called only when it is let through;
    // what is appended after held repeats, e.g. "refusals".
    template <class Line>
    void warn(const char* what, Line line)
    {
        const int64_t held = admit();
        if (held >= 0) emit(line(), what, held);
    }

private:
    int64_t admit();
    void emit(std::string line, const char* what, int64_t held);

    WebServerHost& host_;
    std::mutex mutex_;
    RepeatLimiter limiter_;
};
