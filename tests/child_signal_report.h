#pragma once

#include <cstdint>
#include <sstream>
#include <string>

// How many children in a child probe's report started clean: no signal
// blocked and no standard signal (1 to 31) ignored; -1 when any did not.
// The real-time signals 32 and 33 are glibc's own, which no program can use,
// and are not looked at.
inline int cleanChildStarts(const std::string& report)
{
    constexpr uint64_t kStandardSignals = (uint64_t{1} << 31) - 1;
    int clean = 0;
    std::istringstream lines(report);
    for (std::string name, value; lines >> name >> value;) {
        const uint64_t bits = std::stoull(value, nullptr, 16);
        if (name == "SigBlk:" ? bits != 0 : (bits & kStandardSignals) != 0) return -1;
        if (name == "SigIgn:") ++clean;
    }
    return clean;
}
