#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <utility>

namespace platform {

// Thread priorities in the program's own scale (the values the settings use):
// -2 lowest, -1 below normal, 0 normal, 1 above normal, 2 highest, 15 time critical.
enum ThreadPriority : int {
    kPriorityLowest = -2,
    kPriorityBelowNormal = -1,
    kPriorityNormal = 0,
    kPriorityAboveNormal = 1,
    kPriorityHighest = 2,
    kPriorityTimeCritical = 15,
};

struct ThreadSettings {
    std::string name;            // at most 15 characters reach the kernel
    int priority = kPriorityNormal;
    uint64_t affinityMask = 0;   // 0 leaves the affinity alone; else its low 32 bits are used
};

// Receives a text when a thread setting could not be applied (for example a
// raised priority without the right to it). Each distinct failure is reported
// once per process. Until a reporter is installed, failures are ignored.
void setThreadSettingsReporter(std::function<void(const std::string&)> reporter);

// Names the calling thread and applies priority and affinity, best effort.
void applyToCurrentThread(const ThreadSettings& settings);

// Starts a thread that first applies its settings, then runs body.
template <class Body>
std::thread startThread(ThreadSettings settings, Body&& body)
{
    return std::thread([settings = std::move(settings), body = std::forward<Body>(body)]() mutable {
        applyToCurrentThread(settings);
        body();
    });
}

} // namespace platform
